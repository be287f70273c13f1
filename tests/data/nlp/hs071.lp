\ HS071: f* = 17.0140173 at x* = (1, 4.7429994, 3.8211503, 1.3794082)
\     (to 16 digits (1, 4.742999637264417, 3.821149984184874, 1.379408293172672), f = 17.01401728915630)
\ min x1 x4 (x1 + x2 + x3) + x3  s.t.  x1 x2 x3 x4 >= 25,  x1^2 + x2^2 + x3^2 + x4^2 = 40,  1 <= x <= 5
Minimize
 obj: f + x3
Subject To
 c2: [ x1 ^ 2 + x2 ^ 2 + x3 ^ 2 + x4 ^ 2 ] = 40
Bounds
 1 <= x1 <= 5
 1 <= x2 <= 5
 1 <= x3 <= 5
 1 <= x4 <= 5
 -inf <= f <= inf
 p >= 25
General Constraints
 fobj: ( FuncNonlinear=-2 ) f = NL : ( MULTIPLY , 0 , -1 ) ( VARIABLE , x1 , 0 ) ( VARIABLE , x4 , 0 )
  ( PLUS , 0 , 0 ) ( VARIABLE , x1 , 3 ) ( VARIABLE , x2 , 3 ) ( VARIABLE , x3 , 3 )
 c1: ( FuncNonlinear=-2 ) p = NL : ( MULTIPLY , 0 , -1 ) ( VARIABLE , x1 , 0 ) ( VARIABLE , x2 , 0 )
  ( VARIABLE , x3 , 0 ) ( VARIABLE , x4 , 0 )
End
