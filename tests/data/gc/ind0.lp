\ z = 0 -> x + y >= 4, min x + y + 2.5 z, x, y in [0, 5]: 2.5
Minimize
 obj: x + y + 2.5 z
Subject To
 i: z = 0 -> x + y >= 4
Bounds
 x <= 5
 y <= 5
Binaries
 z
End
