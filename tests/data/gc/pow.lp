\ y = x^3 on [-1, 2] in pieces of 0.5, min y - 3 x
Minimize
 obj: - 3.0 x + 1.0 y
Bounds
 -1.0 <= x <= 2.0
 y free
General Constraints
 g: ( FuncNonlinear=0 FuncPieces=1 FuncPieceLength=0.5 ) y = POW ( x ^ 3 )
End
