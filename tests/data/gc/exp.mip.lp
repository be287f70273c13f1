\ y = exp(x) on [0, 1] in pieces of 0.25, min y - 2 x: weights w_k on the breakpoints, binary b_k per piece
Minimize
 obj: - 2.0 x + 1.0 y
Subject To
 xs: x - 0 w0 - 0.25 w1 - 0.5 w2 - 0.75 w3 - 1 w4 = 0
 ys: y - 1 w0 - 1.2840254166877414 w1 - 1.6487212707001282 w2 - 2.1170000166126748 w3 - 2.7182818284590451 w4 = 0
 sw: + w0 + w1 + w2 + w3 + w4 = 1
 sb: + b1 + b2 + b3 + b4 = 1
 a0: w0 - b1 <= 0
 a1: w1 - b1 - b2 <= 0
 a2: w2 - b2 - b3 <= 0
 a3: w3 - b3 - b4 <= 0
 a4: w4 - b4 <= 0
Bounds
 0.0 <= x <= 1.0
 y free
Binaries
 b1 b2 b3 b4
End
