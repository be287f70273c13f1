\ y = x1 or x2, min 5 y + x1 + 2 x2, x1 + x2 >= 1: 6
Minimize
 obj: 5 y + x1 + 2 x2
Subject To
 c1: x1 + x2 >= 1
Binaries
 x1 x2 y
General Constraints
 g: y = OR ( x1 , x2 )
End
