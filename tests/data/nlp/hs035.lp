\ HS035: f* = 1/9 = 0.1111111111111111 at x* = (4/3, 7/9, 4/9)
\ min 9 - 8 x1 - 6 x2 - 4 x3 + 2 x1^2 + 2 x2^2 + x3^2 + 2 x1 x2 + 2 x1 x3
\     s.t.  3 - x1 - x2 - 2 x3 >= 0,  x >= 0
Minimize
 obj: 9 Constant - 8 x1 - 6 x2 - 4 x3 + [ 4 x1 ^ 2 + 4 x2 ^ 2 + 2 x3 ^ 2 + 4 x1 * x2 + 4 x1 * x3 ] / 2
Subject To
 c1: x1 + x2 + 2 x3 <= 3
Bounds
 Constant = 1
End
