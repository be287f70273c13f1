\ y = |x|, max y with x in [-4, 2]: y = 4
Maximize
 obj: y
Subject To
 c1: x - z = 0
Bounds
 -4 <= x <= 2
 -10 <= z <= 10
 y <= 10
General Constraints
 g: y = ABS ( z )
End
