\ y = min(x1, x2, 5), max y, x1 + x2 <= 7: y = 3.5
Maximize
 obj: y
Subject To
 c1: x1 + x2 <= 7
Bounds
 x1 <= 10
 x2 <= 10
 -20 <= y <= 20
General Constraints
 g: y = MIN ( x1 , x2 , 5 )
End
