NAME          knap00
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -44
    x0        cap                 37
    x1        OBJ                -51
    x1        cap                 54
    x2        OBJ                -39
    x2        cap                 44
    x3        OBJ                -61
    x3        cap                 57
    x4        OBJ                -32
    x4        cap                 36
    x5        OBJ                -28
    x5        cap                 35
    x6        OBJ                -15
    x6        cap                 15
    x7        OBJ                -58
    x7        cap                 51
    x8        OBJ                -63
    x8        cap                 54
    x9        OBJ                -31
    x9        cap                 30
    x10       OBJ                -58
    x10       cap                 48
    x11       OBJ                -17
    x11       cap                 17
    x12       OBJ                -63
    x12       cap                 60
    x13       OBJ                -41
    x13       cap                 42
    x14       OBJ                -47
    x14       cap                 43
    x15       OBJ                -51
    x15       cap                 48
    x16       OBJ                -24
    x16       cap                 23
    x17       OBJ                -52
    x17       cap                 56
    x18       OBJ                  7
    x18       cap                  2
    x19       OBJ                 -8
    x19       cap                  7
    x20       OBJ                -26
    x20       cap                 27
    x21       OBJ                -62
    x21       cap                 60
    x22       OBJ                -13
    x22       cap                  7
    x23       OBJ                -12
    x23       cap                 19
    x24       OBJ                -32
    x24       cap                 23
    x25       OBJ                -13
    x25       cap                  6
    x26       OBJ                 -5
    x26       cap                 14
    x27       OBJ                 -2
    x27       cap                  5
    x28       OBJ                -44
    x28       cap                 40
    x29       OBJ                -19
    x29       cap                 14
    x30       OBJ                -31
    x30       cap                 33
    x31       OBJ                -41
    x31       cap                 51
    x32       OBJ                 -6
    x32       cap                  9
    x33       OBJ                -34
    x33       cap                 26
    x34       OBJ                -22
    x34       cap                 12
    x35       OBJ                -27
    x35       cap                 28
    x36       OBJ                -23
    x36       cap                 29
    x37       OBJ                -42
    x37       cap                 47
    x38       OBJ                 -8
    x38       cap                  5
    x39       cap                  1
    x40       OBJ                -29
    x40       cap                 39
    x41       OBJ                -43
    x41       cap                 43
    x42       OBJ                -36
    x42       cap                 27
    x43       OBJ                -37
    x43       cap                 32
    x44       OBJ                -34
    x44       cap                 34
    x45       OBJ                -33
    x45       cap                 24
    x46       OBJ                -51
    x46       cap                 52
    x47       OBJ                -37
    x47       cap                 27
    x48       OBJ                -54
    x48       cap                 51
    x49       OBJ                -58
    x49       cap                 52
    x50       OBJ                -32
    x50       cap                 22
    x51       OBJ                -63
    x51       cap                 54
    x52       OBJ                -17
    x52       cap                 12
    x53       OBJ                -10
    x53       cap                 13
    x54       OBJ                -44
    x54       cap                 39
    x55       OBJ                 -8
    x55       cap                 16
    x56       OBJ                -22
    x56       cap                 15
    x57       OBJ                -29
    x57       cap                 39
    x58       OBJ                -22
    x58       cap                 14
    x59       OBJ                -42
    x59       cap                 49
    x60       OBJ                -45
    x60       cap                 51
    x61       OBJ                -39
    x61       cap                 35
    x62       OBJ                -29
    x62       cap                 32
    x63       OBJ                -11
    x63       cap                 21
    x64       OBJ                -38
    x64       cap                 32
    x65       OBJ                -42
    x65       cap                 49
    x66       OBJ                -57
    x66       cap                 47
    x67       OBJ                -57
    x67       cap                 49
    x68       OBJ                -52
    x68       cap                 60
    x69       OBJ                 -7
    x69       cap                  6
    x70       OBJ                -39
    x70       cap                 44
    x71       OBJ                 -6
    x71       cap                 13
    x72       OBJ                -55
    x72       cap                 59
    x73       OBJ                -16
    x73       cap                 11
    x74       OBJ                 -2
    x74       cap                 11
    x75       OBJ                -27
    x75       cap                 21
    x76       OBJ                -14
    x76       cap                 17
    x77       OBJ                -23
    x77       cap                 31
    x78       OBJ                -52
    x78       cap                 49
    x79       OBJ                -65
    x79       cap                 60
    x80       OBJ                -37
    x80       cap                 37
    x81       OBJ                -48
    x81       cap                 47
    x82       OBJ                -19
    x82       cap                 21
    x83       OBJ                -31
    x83       cap                 23
    x84       OBJ                  2
    x84       cap                  6
    x85       OBJ                  1
    x85       cap                  5
    x86       OBJ                -48
    x86       cap                 46
    x87       OBJ                -17
    x87       cap                 10
    x88       OBJ                -41
    x88       cap                 31
    x89       OBJ                  2
    x89       cap                  3
    x90       OBJ                -41
    x90       cap                 43
    x91       OBJ                -21
    x91       cap                 19
    x92       OBJ                -59
    x92       cap                 57
    x93       OBJ                -27
    x93       cap                 34
    x94       OBJ                -24
    x94       cap                 24
    x95       OBJ                -24
    x95       cap                 22
    x96       OBJ                -30
    x96       cap                 37
    x97       OBJ                 -7
    x97       cap                 10
    x98       OBJ                -21
    x98       cap                 22
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               1021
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
 UP BND       x88                  1
 UP BND       x89                  1
 UP BND       x90                  1
 UP BND       x91                  1
 UP BND       x92                  1
 UP BND       x93                  1
 UP BND       x94                  1
 UP BND       x95                  1
 UP BND       x96                  1
 UP BND       x97                  1
 UP BND       x98                  1
ENDATA
