Maximize
 obj: 3 y + x1 + x2 + x3
Subject To
 c1: x1 + x2 <= 1.5
 a1: y - x1 <= 0
 a2: y - x2 <= 0
 a3: y - x3 <= 0
 a4: x1 + x2 + x3 - y <= 2
Binaries
 x1 x2 x3 y
End
