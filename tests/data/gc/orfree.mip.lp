Maximize
 obj: x1 + x2
Subject To
 c1: x1 + x2 <= 1
Binaries
 x1 x2
End
