Optimal - objective value -1.66666667
c14 1
c15 1
c22 1
c23 1
c24 4.5
c25 4.5
c26 4.5
c27 0.1
c28 0.1
c29 21
