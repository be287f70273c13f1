\ y = |x1| + |x2|, max y, x1 in [-2, 1], x2 in [-1, 3], x1 + x2 <= 1: 5
Maximize
 obj: y
Subject To
 c1: x1 + x2 <= 1
Bounds
 -2 <= x1 <= 1
 -1 <= x2 <= 3
 y <= 100
General Constraints
 g: y = NORM ( 1 ) ( x1 , x2 )
End
