\ y = x1 or x2 with y in nothing else; max x1 + x2, x1 + x2 <= 1: 1
Maximize
 obj: x1 + x2
Subject To
 c1: x1 + x2 <= 1
Binaries
 x1 x2 y
General Constraints
 g: y = OR ( x1 , x2 )
End
