\ y does not reach the objective or any row: the model without it
Minimize
 obj: x1 + 2 x2
Subject To
 c1: x1 + x2 >= 3
Bounds
 x1 <= 5
 x2 <= 5
End
