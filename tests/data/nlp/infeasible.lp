\ infeasible: no f*, no feasible point (on the disc x + y <= sqrt(2) < 3)
\ min x + y  s.t.  x^2 + y^2 <= 1,  x + y >= 3; the disc's left side is the column w = x^2 + y^2
Minimize
 obj: x + y
Subject To
 line: x + y >= 3
 disc: w <= 1
Bounds
 x free
 y free
 w free
General Constraints
 g: ( FuncNonlinear=-2 ) w = NL : ( PLUS , 0 , -1 ) ( SQUARE , 0 , 0 ) ( VARIABLE , x , 1 ) ( SQUARE , 0 , 0 )
  ( VARIABLE , y , 3 )
End
