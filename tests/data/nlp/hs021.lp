\ HS021: f* = -99.96 at x* = (2, 0)
\ min 0.01 x1^2 + x2^2 - 100  s.t.  10 x1 - x2 - 10 >= 0,  2 <= x1 <= 50,  -50 <= x2 <= 50
Minimize
 obj: - 100 Constant + [ 0.02 x1 ^ 2 + 2 x2 ^ 2 ] / 2
Subject To
 c1: 10 x1 - x2 >= 10
Bounds
 2 <= x1 <= 50
 -50 <= x2 <= 50
 Constant = 1
End
