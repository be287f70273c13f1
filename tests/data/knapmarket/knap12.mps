NAME          knap12
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -33
    x0        cap                 34
    x1        OBJ                -27
    x1        cap                 30
    x2        OBJ                -42
    x2        cap                 39
    x3        OBJ                -16
    x3        cap                 24
    x4        OBJ                 -1
    x4        cap                  9
    x5        OBJ                -27
    x5        cap                 22
    x6        OBJ                -28
    x6        cap                 19
    x7        OBJ                 -8
    x7        cap                  8
    x8        OBJ                -51
    x8        cap                 49
    x9        OBJ                -44
    x9        cap                 40
    x10       OBJ                -16
    x10       cap                 17
    x11       OBJ                -46
    x11       cap                 38
    x12       OBJ                -52
    x12       cap                 52
    x13       OBJ                -15
    x13       cap                 21
    x14       OBJ                -27
    x14       cap                 29
    x15       OBJ                -43
    x15       cap                 53
    x16       OBJ                -22
    x16       cap                 15
    x17       OBJ                -35
    x17       cap                 42
    x18       OBJ                -46
    x18       cap                 54
    x19       OBJ                -36
    x19       cap                 29
    x20       OBJ                -49
    x20       cap                 46
    x21       OBJ                -47
    x21       cap                 40
    x22       OBJ                -42
    x22       cap                 41
    x23       OBJ                 -2
    x23       cap                  8
    x24       OBJ                -66
    x24       cap                 58
    x25       OBJ                 -4
    x25       cap                 10
    x26       OBJ                -25
    x26       cap                 27
    x27       OBJ                -11
    x27       cap                  7
    x28       OBJ                -19
    x28       cap                 20
    x29       OBJ                -39
    x29       cap                 39
    x30       OBJ                -23
    x30       cap                 14
    x31       OBJ                -13
    x31       cap                 19
    x32       OBJ                -34
    x32       cap                 40
    x33       OBJ                -50
    x33       cap                 54
    x34       OBJ                -15
    x34       cap                 18
    x35       OBJ                -32
    x35       cap                 30
    x36       OBJ                -30
    x36       cap                 36
    x37       OBJ                -49
    x37       cap                 44
    x38       OBJ                -57
    x38       cap                 47
    x39       OBJ                 -1
    x39       cap                  2
    x40       OBJ                -15
    x40       cap                 14
    x41       OBJ                -38
    x41       cap                 38
    x42       OBJ                -37
    x42       cap                 40
    x43       OBJ                -40
    x43       cap                 40
    x44       OBJ                -18
    x44       cap                 18
    x45       OBJ                -13
    x45       cap                 19
    x46       OBJ                -29
    x46       cap                 27
    x47       OBJ                -31
    x47       cap                 22
    x48       OBJ                -43
    x48       cap                 37
    x49       OBJ                 -2
    x49       cap                 12
    x50       OBJ                -31
    x50       cap                 25
    x51       OBJ                -28
    x51       cap                 19
    x52       OBJ                -12
    x52       cap                  2
    x53       OBJ                -47
    x53       cap                 52
    x54       OBJ                -55
    x54       cap                 59
    x55       OBJ                -64
    x55       cap                 60
    x56       OBJ                -55
    x56       cap                 49
    x57       OBJ                 -6
    x57       cap                 16
    x58       OBJ                -52
    x58       cap                 57
    x59       OBJ                -11
    x59       cap                 16
    x60       OBJ                -40
    x60       cap                 44
    x61       OBJ                -27
    x61       cap                 19
    x62       OBJ                -26
    x62       cap                 23
    x63       OBJ                -18
    x63       cap                 15
    x64       OBJ                 -9
    x64       cap                 15
    x65       OBJ                -28
    x65       cap                 24
    x66       OBJ                -23
    x66       cap                 13
    x67       OBJ                -16
    x67       cap                 24
    x68       OBJ                -18
    x68       cap                 20
    x69       OBJ                -18
    x69       cap                 21
    x70       OBJ                -19
    x70       cap                 15
    x71       OBJ                 -3
    x71       cap                  3
    x72       OBJ                -29
    x72       cap                 35
    x73       OBJ                -26
    x73       cap                 29
    x74       OBJ                 -5
    x74       cap                  9
    x75       OBJ                 -7
    x75       cap                 11
    x76       OBJ                -37
    x76       cap                 45
    x77       OBJ                -13
    x77       cap                  9
    x78       OBJ                 -8
    x78       cap                  5
    x79       OBJ                -51
    x79       cap                 55
    x80       OBJ                -23
    x80       cap                 24
    x81       cap                  5
    x82       OBJ                -12
    x82       cap                 18
    x83       OBJ                -15
    x83       cap                  9
    x84       OBJ                -48
    x84       cap                 38
    x85       OBJ                -25
    x85       cap                 32
    x86       OBJ                -59
    x86       cap                 49
    x87       OBJ                 -4
    x87       cap                  4
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap                819
BOUNDS
 UP BND       x0                   1
 UP BND       x1                   1
 UP BND       x2                   1
 UP BND       x3                   1
 UP BND       x4                   1
 UP BND       x5                   1
 UP BND       x6                   1
 UP BND       x7                   1
 UP BND       x8                   1
 UP BND       x9                   1
 UP BND       x10                  1
 UP BND       x11                  1
 UP BND       x12                  1
 UP BND       x13                  1
 UP BND       x14                  1
 UP BND       x15                  1
 UP BND       x16                  1
 UP BND       x17                  1
 UP BND       x18                  1
 UP BND       x19                  1
 UP BND       x20                  1
 UP BND       x21                  1
 UP BND       x22                  1
 UP BND       x23                  1
 UP BND       x24                  1
 UP BND       x25                  1
 UP BND       x26                  1
 UP BND       x27                  1
 UP BND       x28                  1
 UP BND       x29                  1
 UP BND       x30                  1
 UP BND       x31                  1
 UP BND       x32                  1
 UP BND       x33                  1
 UP BND       x34                  1
 UP BND       x35                  1
 UP BND       x36                  1
 UP BND       x37                  1
 UP BND       x38                  1
 UP BND       x39                  1
 UP BND       x40                  1
 UP BND       x41                  1
 UP BND       x42                  1
 UP BND       x43                  1
 UP BND       x44                  1
 UP BND       x45                  1
 UP BND       x46                  1
 UP BND       x47                  1
 UP BND       x48                  1
 UP BND       x49                  1
 UP BND       x50                  1
 UP BND       x51                  1
 UP BND       x52                  1
 UP BND       x53                  1
 UP BND       x54                  1
 UP BND       x55                  1
 UP BND       x56                  1
 UP BND       x57                  1
 UP BND       x58                  1
 UP BND       x59                  1
 UP BND       x60                  1
 UP BND       x61                  1
 UP BND       x62                  1
 UP BND       x63                  1
 UP BND       x64                  1
 UP BND       x65                  1
 UP BND       x66                  1
 UP BND       x67                  1
 UP BND       x68                  1
 UP BND       x69                  1
 UP BND       x70                  1
 UP BND       x71                  1
 UP BND       x72                  1
 UP BND       x73                  1
 UP BND       x74                  1
 UP BND       x75                  1
 UP BND       x76                  1
 UP BND       x77                  1
 UP BND       x78                  1
 UP BND       x79                  1
 UP BND       x80                  1
 UP BND       x81                  1
 UP BND       x82                  1
 UP BND       x83                  1
 UP BND       x84                  1
 UP BND       x85                  1
 UP BND       x86                  1
 UP BND       x87                  1
ENDATA
