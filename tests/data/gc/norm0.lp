\ y = number of nonzero x_i, min y, x1 + x2 + x3 >= 2, x in [0, 1]: 2
Minimize
 obj: y
Subject To
 c1: x1 + x2 + x3 >= 2
Bounds
 x1 <= 1
 x2 <= 1
 x3 <= 1
 y <= 10
General Constraints
 g: y = NORM ( 0 ) ( x1 , x2 , x3 )
End
