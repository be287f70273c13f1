\ y = tan(x) on [0, 1.2] in pieces of 0.2, max 2 x - y: weights w_k on the breakpoints, binary b_k per piece
Maximize
 obj: 2.0 x - 1.0 y
Subject To
 xs: x - 0 w0 - 0.20000000000000001 w1 - 0.40000000000000002 w2 - 0.60000000000000009 w3 - 0.80000000000000004 w4 - 1 w5 - 1.2 w6 = 0
 ys: y - 0 w0 - 0.2027100355086725 w1 - 0.42279321873816178 w2 - 0.68413680834169244 w3 - 1.0296385570503641 w4 - 1.5574077246549023 w5 - 2.5721516221263188 w6 = 0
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
 0.0 <= x <= 1.2
 y free
Binaries
 b1 b2 b3 b4 b5 b6
End
