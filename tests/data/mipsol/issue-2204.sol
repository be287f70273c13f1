Optimal - objective value 6.00000000
c2 1
c9 1
c12 1
c14 1
c22 1
c23 1
c32 1
