\ infeasible: no f*, no feasible point (on the disc x + y <= sqrt(2) < 3)
\ min x + y  s.t.  x^2 + y^2 <= 1,  x + y >= 3
Minimize
 obj: x + y
Subject To
 disc: [ x ^ 2 + y ^ 2 ] <= 1
 line: x + y >= 3
Bounds
 x free
 y free
End
