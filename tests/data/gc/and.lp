\ y = x1 and x2 and x3, max 3 y + x1 + x2 + x3, x1 + x2 <= 1.5: 2
Maximize
 obj: 3 y + x1 + x2 + x3
Subject To
 c1: x1 + x2 <= 1.5
Binaries
 x1 x2 x3 y
General Constraints
 g: y = AND ( x1 , x2 , x3 )
End
