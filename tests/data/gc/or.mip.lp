Minimize
 obj: 5 y + x1 + 2 x2
Subject To
 c1: x1 + x2 >= 1
 o1: x1 - y <= 0
 o2: x2 - y <= 0
 o3: y - x1 - x2 <= 0
Binaries
 x1 x2 y
End
