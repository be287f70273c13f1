Maximize
 obj: x + 10 z
Subject To
 i: x + 8 z <= 10
Bounds
 x <= 10
Binaries
 z
End
