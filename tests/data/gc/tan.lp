\ y = tan(x) on [0, 1.2] in pieces of 0.2, max 2 x - y
Maximize
 obj: 2.0 x - 1.0 y
Bounds
 0.0 <= x <= 1.2
 y free
General Constraints
 g: ( FuncNonlinear=0 FuncPieces=1 FuncPieceLength=0.2 ) y = TAN ( x )
End
