\ HS043: f* = -44 at x* = (0, 1, 2, -1)
\ min x1^2 + x2^2 + 2 x3^2 + x4^2 - 5 x1 - 5 x2 - 21 x3 + 7 x4
\     s.t.  8 - x1^2 - x2^2 - x3^2 - x4^2 - x1 + x2 - x3 + x4 >= 0
\           10 - x1^2 - 2 x2^2 - x3^2 - 2 x4^2 + x1 + x4 >= 0
\           5 - 2 x1^2 - x2^2 - x3^2 - 2 x1 + x2 + x4 >= 0
Minimize
 obj: - 5 x1 - 5 x2 - 21 x3 + 7 x4 + [ 2 x1 ^ 2 + 2 x2 ^ 2 + 4 x3 ^ 2 + 2 x4 ^ 2 ] / 2
Subject To
 c1: x1 - x2 + x3 - x4 + [ x1 ^ 2 + x2 ^ 2 + x3 ^ 2 + x4 ^ 2 ] <= 8
 c2: - x1 - x4 + [ x1 ^ 2 + 2 x2 ^ 2 + x3 ^ 2 + 2 x4 ^ 2 ] <= 10
 c3: 2 x1 - x2 - x4 + [ 2 x1 ^ 2 + x2 ^ 2 + x3 ^ 2 ] <= 5
Bounds
 x1 free
 x2 free
 x3 free
 x4 free
End
