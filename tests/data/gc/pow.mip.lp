\ y = x^3 on [-1, 2] in pieces of 0.5, min y - 3 x: weights w_k on the breakpoints, binary b_k per piece
Minimize
 obj: - 3.0 x + 1.0 y
Subject To
 xs: x + 1 w0 + 0.5 w1 - 0 w2 - 0.5 w3 - 1 w4 - 1.5 w5 - 2 w6 = 0
 ys: y + 1 w0 + 0.125 w1 - 0 w2 - 0.125 w3 - 1 w4 - 3.375 w5 - 8 w6 = 0
 sw: + w0 + w1 + w2 + w3 + w4 + w5 + w6 = 1
 sb: + b1 + b2 + b3 + b4 + b5 + b6 = 1
 a0: w0 - b1 <= 0
 a1: w1 - b1 - b2 <= 0
 a2: w2 - b2 - b3 <= 0
 a3: w3 - b3 - b4 <= 0
 a4: w4 - b4 - b5 <= 0
 a5: w5 - b5 - b6 <= 0
 a6: w6 - b6 <= 0
Bounds
 -1.0 <= x <= 2.0
 y free
Binaries
 b1 b2 b3 b4 b5 b6
End
