Minimize
 obj: x + y + 2.5 z
Subject To
 i: x + y + 4 z >= 4
Bounds
 x <= 5
 y <= 5
Binaries
 z
End
