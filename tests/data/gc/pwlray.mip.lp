\ y = min(x, 2 - x), the lower of the two selected by a binary (M = 20)
Minimize
 obj: y + 0.1 x
Subject To
 lo: x >= -3
 hi: x <= 3
 u1: y - x <= 0
 u2: y + x <= 2
 l1: y - x + 20 b >= 0
 l2: y + x - 20 b >= -18
Bounds
 x free
 y free
Binaries
 b
End
