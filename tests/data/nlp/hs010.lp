\ HS010: f* = -1 at x* = (0, 1)
\ min x1 - x2  s.t.  -3 x1^2 + 2 x1 x2 - x2^2 + 1 >= 0
Minimize
 obj: x1 - x2
Subject To
 c1: [ - 3 x1 ^ 2 + 2 x1 * x2 - x2 ^ 2 ] >= -1
Bounds
 x1 free
 x2 free
End
