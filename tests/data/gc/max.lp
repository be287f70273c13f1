\ y = max(x1, x2, 3), max y, x1 + x2 <= 8: y = 8
Maximize
 obj: y
Subject To
 c1: x1 + x2 <= 8
Bounds
 x1 <= 10
 x2 <= 10
 y <= 20
General Constraints
 g: y = MAX ( x1 , x2 , 3 )
End
