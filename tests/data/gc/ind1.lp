\ z = 1 -> x <= 2, max x + 10 z, x in [0, 10]: 12
Maximize
 obj: x + 10 z
Subject To
 i: z = 1 -> x <= 2
Bounds
 x <= 10
Binaries
 z
End
