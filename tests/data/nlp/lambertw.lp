\ lambertw: f* = 2 W(1) = 1.1342865808195677 at x* = (W(1), W(1)) = (0.5671432904097838, 0.5671432904097838)
\ min x + y  s.t.  y >= exp(-x),  y >= -ln(x),  x >= 0.1
\ (the two curves are mirror images in y = x and cross where x = exp(-x))
Minimize
 obj: x + y
Subject To
 c1: y - e >= 0
 c2: y - l >= 0
Bounds
 x >= 0.1
 y free
 -inf <= e <= inf
 -inf <= l <= inf
General Constraints
 expx: ( FuncNonlinear=-2 ) e = NL : ( EXP , 0 , -1 ) ( UMINUS , 0 , 0 ) ( VARIABLE , x , 1 )
 logx: ( FuncNonlinear=-2 ) l = NL : ( UMINUS , 0 , -1 ) ( LOG , 0 , 0 ) ( VARIABLE , x , 1 )
End
