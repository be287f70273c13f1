Minimize
 obj: x1 - x2
Subject To
 c1: x1 - x2 >= -4
Bounds
 -3 <= x1 <= 3
 -3 <= x2 <= 3
End
