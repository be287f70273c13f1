NAME petersen
ROWS
 N obj
 E e0
 E e1
 E e2
 E e3
 E e4
 E e5
 E e6
 E e7
 E e8
 E e9
 E e10
 E e11
 E e12
 E e13
 E e14
 E e15
 E e16
 E e17
 E e18
 E e19
 E e20
 E e21
 E e22
 E e23
 E e24
 E e25
 E e26
 E e27
 E e28
 E e29
 E e30
 E e31
 E e32
 E e33
 E e34
 E e35
 E e36
 E e37
 E e38
 E e39
 E e40
 E e41
 E e42
 E e43
 E e44
 E e45
 E e46
 E e47
 E e48
 E e49
 E e50
 E e51
 E e52
 E e53
 E e54
 E e55
 E e56
 E e57
 E e58
 E e59
 E e60
 E e61
 E e62
 E e63
 E e64
 E e65
 E e66
 E e67
 E e68
 E e69
 E e70
 E e71
 E e72
 E e73
 E e74
 E e75
 E e76
 E e77
 E e78
 E e79
 E e80
 E e81
 E e82
 E e83
 E e84
 E e85
 E e86
 E e87
 E e88
 E e89
 E e90
 E e91
 E e92
 E e93
 E e94
 E e95
 E e96
 E e97
 E e98
 E e99
 E e100
 E e101
 E e102
 E e103
 E e104
 E e105
 E e106
 E e107
 E e108
 E e109
 E e110
 E e111
 E e112
 E e113
 E e114
 E e115
 E e116
 E e117
 E e118
 E e119
 E e120
 E e121
 E e122
 E e123
 E e124
 E e125
 E e126
 E e127
 E e128
 E e129
 E e130
 E e131
 E e132
 E e133
 E e134
 E e135
 E e136
 E e137
 E e138
 E e139
 E e140
 E e141
 E e142
 E e143
 E e144
 E e145
 E e146
 L v0_0
 L v0_1
 L v0_2
 L v0_3
 L v1_0
 L v1_1
 L v1_2
 L v1_3
 L v2_0
 L v2_1
 L v2_2
 L v2_3
 L v3_0
 L v3_1
 L v3_2
 L v3_3
 L v4_0
 L v4_1
 L v4_2
 L v4_3
 L v5_0
 L v5_1
 L v5_2
 L v5_3
 L v6_0
 L v6_1
 L v6_2
 L v6_3
 L v7_0
 L v7_1
 L v7_2
 L v7_3
 L v8_0
 L v8_1
 L v8_2
 L v8_3
 L v9_0
 L v9_1
 L v9_2
 L v9_3
 L v10_0
 L v10_1
 L v10_2
 L v10_3
 L v11_0
 L v11_1
 L v11_2
 L v11_3
 L v12_0
 L v12_1
 L v12_2
 L v12_3
 L v13_0
 L v13_1
 L v13_2
 L v13_3
 L v14_0
 L v14_1
 L v14_2
 L v14_3
 L v15_0
 L v15_1
 L v15_2
 L v15_3
 L v16_0
 L v16_1
 L v16_2
 L v16_3
 L v17_0
 L v17_1
 L v17_2
 L v17_3
 L v18_0
 L v18_1
 L v18_2
 L v18_3
 L v19_0
 L v19_1
 L v19_2
 L v19_3
 L v20_0
 L v20_1
 L v20_2
 L v20_3
 L v21_0
 L v21_1
 L v21_2
 L v21_3
 L v22_0
 L v22_1
 L v22_2
 L v22_3
 L v23_0
 L v23_1
 L v23_2
 L v23_3
 L v24_0
 L v24_1
 L v24_2
 L v24_3
 L v25_0
 L v25_1
 L v25_2
 L v25_3
 L v26_0
 L v26_1
 L v26_2
 L v26_3
 L v27_0
 L v27_1
 L v27_2
 L v27_3
 L v28_0
 L v28_1
 L v28_2
 L v28_3
 L v29_0
 L v29_1
 L v29_2
 L v29_3
 L v30_0
 L v30_1
 L v30_2
 L v30_3
 L v31_0
 L v31_1
 L v31_2
 L v31_3
 L v32_0
 L v32_1
 L v32_2
 L v32_3
 L v33_0
 L v33_1
 L v33_2
 L v33_3
 L v34_0
 L v34_1
 L v34_2
 L v34_3
 L v35_0
 L v35_1
 L v35_2
 L v35_3
 L v36_0
 L v36_1
 L v36_2
 L v36_3
 L v37_0
 L v37_1
 L v37_2
 L v37_3
 L v38_0
 L v38_1
 L v38_2
 L v38_3
 L v39_0
 L v39_1
 L v39_2
 L v39_3
 L v40_0
 L v40_1
 L v40_2
 L v40_3
 L v41_0
 L v41_1
 L v41_2
 L v41_3
 L v42_0
 L v42_1
 L v42_2
 L v42_3
 L v43_0
 L v43_1
 L v43_2
 L v43_3
 L v44_0
 L v44_1
 L v44_2
 L v44_3
 L v45_0
 L v45_1
 L v45_2
 L v45_3
 L v46_0
 L v46_1
 L v46_2
 L v46_3
 L v47_0
 L v47_1
 L v47_2
 L v47_3
 L v48_0
 L v48_1
 L v48_2
 L v48_3
 L v49_0
 L v49_1
 L v49_2
 L v49_3
 L v50_0
 L v50_1
 L v50_2
 L v50_3
 L v51_0
 L v51_1
 L v51_2
 L v51_3
 L v52_0
 L v52_1
 L v52_2
 L v52_3
 L v53_0
 L v53_1
 L v53_2
 L v53_3
 L v54_0
 L v54_1
 L v54_2
 L v54_3
 L v55_0
 L v55_1
 L v55_2
 L v55_3
 L v56_0
 L v56_1
 L v56_2
 L v56_3
 L v57_0
 L v57_1
 L v57_2
 L v57_3
 L v58_0
 L v58_1
 L v58_2
 L v58_3
 L v59_0
 L v59_1
 L v59_2
 L v59_3
 L v60_0
 L v60_1
 L v60_2
 L v60_3
 L v61_0
 L v61_1
 L v61_2
 L v61_3
 L v62_0
 L v62_1
 L v62_2
 L v62_3
 L v63_0
 L v63_1
 L v63_2
 L v63_3
 L v64_0
 L v64_1
 L v64_2
 L v64_3
 L v65_0
 L v65_1
 L v65_2
 L v65_3
 L v66_0
 L v66_1
 L v66_2
 L v66_3
 L v67_0
 L v67_1
 L v67_2
 L v67_3
 L v68_0
 L v68_1
 L v68_2
 L v68_3
 L v69_0
 L v69_1
 L v69_2
 L v69_3
 L v70_0
 L v70_1
 L v70_2
 L v70_3
 L v71_0
 L v71_1
 L v71_2
 L v71_3
 L v72_0
 L v72_1
 L v72_2
 L v72_3
 L v73_0
 L v73_1
 L v73_2
 L v73_3
 L v74_0
 L v74_1
 L v74_2
 L v74_3
 L v75_0
 L v75_1
 L v75_2
 L v75_3
 L v76_0
 L v76_1
 L v76_2
 L v76_3
 L v77_0
 L v77_1
 L v77_2
 L v77_3
 L v78_0
 L v78_1
 L v78_2
 L v78_3
 L v79_0
 L v79_1
 L v79_2
 L v79_3
 L v80_0
 L v80_1
 L v80_2
 L v80_3
 L v81_0
 L v81_1
 L v81_2
 L v81_3
 L v82_0
 L v82_1
 L v82_2
 L v82_3
 L v83_0
 L v83_1
 L v83_2
 L v83_3
 L v84_0
 L v84_1
 L v84_2
 L v84_3
 L v85_0
 L v85_1
 L v85_2
 L v85_3
 L v86_0
 L v86_1
 L v86_2
 L v86_3
 L v87_0
 L v87_1
 L v87_2
 L v87_3
 L v88_0
 L v88_1
 L v88_2
 L v88_3
 L v89_0
 L v89_1
 L v89_2
 L v89_3
 L v90_0
 L v90_1
 L v90_2
 L v90_3
 L v91_0
 L v91_1
 L v91_2
 L v91_3
 L v92_0
 L v92_1
 L v92_2
 L v92_3
 L v93_0
 L v93_1
 L v93_2
 L v93_3
 L v94_0
 L v94_1
 L v94_2
 L v94_3
 L v95_0
 L v95_1
 L v95_2
 L v95_3
 L v96_0
 L v96_1
 L v96_2
 L v96_3
 L v97_0
 L v97_1
 L v97_2
 L v97_3
COLUMNS
 M1 'MARKER' 'INTORG'
 x0_0 e0 1 v0_0 1
 x0_0 v1_0 1
 x0_1 e0 1 v0_1 1
 x0_1 v1_1 1
 x0_2 e0 1 v0_2 1
 x0_2 v1_2 1
 x0_3 e0 1 v0_3 1
 x0_3 v1_3 1
 x1_0 e1 1 v1_0 1
 x1_0 v2_0 1
 x1_1 e1 1 v1_1 1
 x1_1 v2_1 1
 x1_2 e1 1 v1_2 1
 x1_2 v2_2 1
 x1_3 e1 1 v1_3 1
 x1_3 v2_3 1
 x2_0 e2 1 v2_0 1
 x2_0 v3_0 1
 x2_1 e2 1 v2_1 1
 x2_1 v3_1 1
 x2_2 e2 1 v2_2 1
 x2_2 v3_2 1
 x2_3 e2 1 v2_3 1
 x2_3 v3_3 1
 x3_0 e3 1 v3_0 1
 x3_0 v4_0 1
 x3_1 e3 1 v3_1 1
 x3_1 v4_1 1
 x3_2 e3 1 v3_2 1
 x3_2 v4_2 1
 x3_3 e3 1 v3_3 1
 x3_3 v4_3 1
 x4_0 e4 1 v4_0 1
 x4_0 v0_0 1
 x4_1 e4 1 v4_1 1
 x4_1 v0_1 1
 x4_2 e4 1 v4_2 1
 x4_2 v0_2 1
 x4_3 e4 1 v4_3 1
 x4_3 v0_3 1
 x5_0 e5 1 v0_0 1
 x5_0 v5_0 1
 x5_1 e5 1 v0_1 1
 x5_1 v5_1 1
 x5_2 e5 1 v0_2 1
 x5_2 v5_2 1
 x5_3 e5 1 v0_3 1
 x5_3 v5_3 1
 x6_0 e6 1 v1_0 1
 x6_0 v6_0 1
 x6_1 e6 1 v1_1 1
 x6_1 v6_1 1
 x6_2 e6 1 v1_2 1
 x6_2 v6_2 1
 x6_3 e6 1 v1_3 1
 x6_3 v6_3 1
 x7_0 e7 1 v2_0 1
 x7_0 v7_0 1
 x7_1 e7 1 v2_1 1
 x7_1 v7_1 1
 x7_2 e7 1 v2_2 1
 x7_2 v7_2 1
 x7_3 e7 1 v2_3 1
 x7_3 v7_3 1
 x8_0 e8 1 v3_0 1
 x8_0 v8_0 1
 x8_1 e8 1 v3_1 1
 x8_1 v8_1 1
 x8_2 e8 1 v3_2 1
 x8_2 v8_2 1
 x8_3 e8 1 v3_3 1
 x8_3 v8_3 1
 x9_0 e9 1 v4_0 1
 x9_0 v9_0 1
 x9_1 e9 1 v4_1 1
 x9_1 v9_1 1
 x9_2 e9 1 v4_2 1
 x9_2 v9_2 1
 x9_3 e9 1 v4_3 1
 x9_3 v9_3 1
 x10_0 e10 1 v5_0 1
 x10_0 v7_0 1
 x10_1 e10 1 v5_1 1
 x10_1 v7_1 1
 x10_2 e10 1 v5_2 1
 x10_2 v7_2 1
 x10_3 e10 1 v5_3 1
 x10_3 v7_3 1
 x11_0 e11 1 v6_0 1
 x11_0 v8_0 1
 x11_1 e11 1 v6_1 1
 x11_1 v8_1 1
 x11_2 e11 1 v6_2 1
 x11_2 v8_2 1
 x11_3 e11 1 v6_3 1
 x11_3 v8_3 1
 x12_0 e12 1 v7_0 1
 x12_0 v9_0 1
 x12_1 e12 1 v7_1 1
 x12_1 v9_1 1
 x12_2 e12 1 v7_2 1
 x12_2 v9_2 1
 x12_3 e12 1 v7_3 1
 x12_3 v9_3 1
 x13_0 e13 1 v8_0 1
 x13_0 v5_0 1
 x13_1 e13 1 v8_1 1
 x13_1 v5_1 1
 x13_2 e13 1 v8_2 1
 x13_2 v5_2 1
 x13_3 e13 1 v8_3 1
 x13_3 v5_3 1
 x14_0 e14 1 v9_0 1
 x14_0 v6_0 1
 x14_1 e14 1 v9_1 1
 x14_1 v6_1 1
 x14_2 e14 1 v9_2 1
 x14_2 v6_2 1
 x14_3 e14 1 v9_3 1
 x14_3 v6_3 1
 x15_0 e15 1 v10_0 1
 x15_0 v11_0 1
 x15_1 e15 1 v10_1 1
 x15_1 v11_1 1
 x15_2 e15 1 v10_2 1
 x15_2 v11_2 1
 x15_3 e15 1 v10_3 1
 x15_3 v11_3 1
 x16_0 e16 1 v10_0 1
 x16_0 v12_0 1
 x16_1 e16 1 v10_1 1
 x16_1 v12_1 1
 x16_2 e16 1 v10_2 1
 x16_2 v12_2 1
 x16_3 e16 1 v10_3 1
 x16_3 v12_3 1
 x17_0 e17 1 v10_0 1
 x17_0 v14_0 1
 x17_1 e17 1 v10_1 1
 x17_1 v14_1 1
 x17_2 e17 1 v10_2 1
 x17_2 v14_2 1
 x17_3 e17 1 v10_3 1
 x17_3 v14_3 1
 x18_0 e18 1 v11_0 1
 x18_0 v13_0 1
 x18_1 e18 1 v11_1 1
 x18_1 v13_1 1
 x18_2 e18 1 v11_2 1
 x18_2 v13_2 1
 x18_3 e18 1 v11_3 1
 x18_3 v13_3 1
 x19_0 e19 1 v11_0 1
 x19_0 v15_0 1
 x19_1 e19 1 v11_1 1
 x19_1 v15_1 1
 x19_2 e19 1 v11_2 1
 x19_2 v15_2 1
 x19_3 e19 1 v11_3 1
 x19_3 v15_3 1
 x20_0 e20 1 v12_0 1
 x20_0 v13_0 1
 x20_1 e20 1 v12_1 1
 x20_1 v13_1 1
 x20_2 e20 1 v12_2 1
 x20_2 v13_2 1
 x20_3 e20 1 v12_3 1
 x20_3 v13_3 1
 x21_0 e21 1 v12_0 1
 x21_0 v16_0 1
 x21_1 e21 1 v12_1 1
 x21_1 v16_1 1
 x21_2 e21 1 v12_2 1
 x21_2 v16_2 1
 x21_3 e21 1 v12_3 1
 x21_3 v16_3 1
 x22_0 e22 1 v13_0 1
 x22_0 v17_0 1
 x22_1 e22 1 v13_1 1
 x22_1 v17_1 1
 x22_2 e22 1 v13_2 1
 x22_2 v17_2 1
 x22_3 e22 1 v13_3 1
 x22_3 v17_3 1
 x23_0 e23 1 v14_0 1
 x23_0 v15_0 1
 x23_1 e23 1 v14_1 1
 x23_1 v15_1 1
 x23_2 e23 1 v14_2 1
 x23_2 v15_2 1
 x23_3 e23 1 v14_3 1
 x23_3 v15_3 1
 x24_0 e24 1 v14_0 1
 x24_0 v16_0 1
 x24_1 e24 1 v14_1 1
 x24_1 v16_1 1
 x24_2 e24 1 v14_2 1
 x24_2 v16_2 1
 x24_3 e24 1 v14_3 1
 x24_3 v16_3 1
 x25_0 e25 1 v15_0 1
 x25_0 v17_0 1
 x25_1 e25 1 v15_1 1
 x25_1 v17_1 1
 x25_2 e25 1 v15_2 1
 x25_2 v17_2 1
 x25_3 e25 1 v15_3 1
 x25_3 v17_3 1
 x26_0 e26 1 v16_0 1
 x26_0 v17_0 1
 x26_1 e26 1 v16_1 1
 x26_1 v17_1 1
 x26_2 e26 1 v16_2 1
 x26_2 v17_2 1
 x26_3 e26 1 v16_3 1
 x26_3 v17_3 1
 x27_0 e27 1 v18_0 1
 x27_0 v19_0 1
 x27_1 e27 1 v18_1 1
 x27_1 v19_1 1
 x27_2 e27 1 v18_2 1
 x27_2 v19_2 1
 x27_3 e27 1 v18_3 1
 x27_3 v19_3 1
 x28_0 e28 1 v18_0 1
 x28_0 v20_0 1
 x28_1 e28 1 v18_1 1
 x28_1 v20_1 1
 x28_2 e28 1 v18_2 1
 x28_2 v20_2 1
 x28_3 e28 1 v18_3 1
 x28_3 v20_3 1
 x29_0 e29 1 v18_0 1
 x29_0 v22_0 1
 x29_1 e29 1 v18_1 1
 x29_1 v22_1 1
 x29_2 e29 1 v18_2 1
 x29_2 v22_2 1
 x29_3 e29 1 v18_3 1
 x29_3 v22_3 1
 x30_0 e30 1 v19_0 1
 x30_0 v21_0 1
 x30_1 e30 1 v19_1 1
 x30_1 v21_1 1
 x30_2 e30 1 v19_2 1
 x30_2 v21_2 1
 x30_3 e30 1 v19_3 1
 x30_3 v21_3 1
 x31_0 e31 1 v19_0 1
 x31_0 v23_0 1
 x31_1 e31 1 v19_1 1
 x31_1 v23_1 1
 x31_2 e31 1 v19_2 1
 x31_2 v23_2 1
 x31_3 e31 1 v19_3 1
 x31_3 v23_3 1
 x32_0 e32 1 v20_0 1
 x32_0 v21_0 1
 x32_1 e32 1 v20_1 1
 x32_1 v21_1 1
 x32_2 e32 1 v20_2 1
 x32_2 v21_2 1
 x32_3 e32 1 v20_3 1
 x32_3 v21_3 1
 x33_0 e33 1 v20_0 1
 x33_0 v24_0 1
 x33_1 e33 1 v20_1 1
 x33_1 v24_1 1
 x33_2 e33 1 v20_2 1
 x33_2 v24_2 1
 x33_3 e33 1 v20_3 1
 x33_3 v24_3 1
 x34_0 e34 1 v21_0 1
 x34_0 v25_0 1
 x34_1 e34 1 v21_1 1
 x34_1 v25_1 1
 x34_2 e34 1 v21_2 1
 x34_2 v25_2 1
 x34_3 e34 1 v21_3 1
 x34_3 v25_3 1
 x35_0 e35 1 v22_0 1
 x35_0 v23_0 1
 x35_1 e35 1 v22_1 1
 x35_1 v23_1 1
 x35_2 e35 1 v22_2 1
 x35_2 v23_2 1
 x35_3 e35 1 v22_3 1
 x35_3 v23_3 1
 x36_0 e36 1 v22_0 1
 x36_0 v24_0 1
 x36_1 e36 1 v22_1 1
 x36_1 v24_1 1
 x36_2 e36 1 v22_2 1
 x36_2 v24_2 1
 x36_3 e36 1 v22_3 1
 x36_3 v24_3 1
 x37_0 e37 1 v23_0 1
 x37_0 v25_0 1
 x37_1 e37 1 v23_1 1
 x37_1 v25_1 1
 x37_2 e37 1 v23_2 1
 x37_2 v25_2 1
 x37_3 e37 1 v23_3 1
 x37_3 v25_3 1
 x38_0 e38 1 v24_0 1
 x38_0 v25_0 1
 x38_1 e38 1 v24_1 1
 x38_1 v25_1 1
 x38_2 e38 1 v24_2 1
 x38_2 v25_2 1
 x38_3 e38 1 v24_3 1
 x38_3 v25_3 1
 x39_0 e39 1 v26_0 1
 x39_0 v27_0 1
 x39_1 e39 1 v26_1 1
 x39_1 v27_1 1
 x39_2 e39 1 v26_2 1
 x39_2 v27_2 1
 x39_3 e39 1 v26_3 1
 x39_3 v27_3 1
 x40_0 e40 1 v26_0 1
 x40_0 v28_0 1
 x40_1 e40 1 v26_1 1
 x40_1 v28_1 1
 x40_2 e40 1 v26_2 1
 x40_2 v28_2 1
 x40_3 e40 1 v26_3 1
 x40_3 v28_3 1
 x41_0 e41 1 v26_0 1
 x41_0 v30_0 1
 x41_1 e41 1 v26_1 1
 x41_1 v30_1 1
 x41_2 e41 1 v26_2 1
 x41_2 v30_2 1
 x41_3 e41 1 v26_3 1
 x41_3 v30_3 1
 x42_0 e42 1 v27_0 1
 x42_0 v29_0 1
 x42_1 e42 1 v27_1 1
 x42_1 v29_1 1
 x42_2 e42 1 v27_2 1
 x42_2 v29_2 1
 x42_3 e42 1 v27_3 1
 x42_3 v29_3 1
 x43_0 e43 1 v27_0 1
 x43_0 v31_0 1
 x43_1 e43 1 v27_1 1
 x43_1 v31_1 1
 x43_2 e43 1 v27_2 1
 x43_2 v31_2 1
 x43_3 e43 1 v27_3 1
 x43_3 v31_3 1
 x44_0 e44 1 v28_0 1
 x44_0 v29_0 1
 x44_1 e44 1 v28_1 1
 x44_1 v29_1 1
 x44_2 e44 1 v28_2 1
 x44_2 v29_2 1
 x44_3 e44 1 v28_3 1
 x44_3 v29_3 1
 x45_0 e45 1 v28_0 1
 x45_0 v32_0 1
 x45_1 e45 1 v28_1 1
 x45_1 v32_1 1
 x45_2 e45 1 v28_2 1
 x45_2 v32_2 1
 x45_3 e45 1 v28_3 1
 x45_3 v32_3 1
 x46_0 e46 1 v29_0 1
 x46_0 v33_0 1
 x46_1 e46 1 v29_1 1
 x46_1 v33_1 1
 x46_2 e46 1 v29_2 1
 x46_2 v33_2 1
 x46_3 e46 1 v29_3 1
 x46_3 v33_3 1
 x47_0 e47 1 v30_0 1
 x47_0 v31_0 1
 x47_1 e47 1 v30_1 1
 x47_1 v31_1 1
 x47_2 e47 1 v30_2 1
 x47_2 v31_2 1
 x47_3 e47 1 v30_3 1
 x47_3 v31_3 1
 x48_0 e48 1 v30_0 1
 x48_0 v32_0 1
 x48_1 e48 1 v30_1 1
 x48_1 v32_1 1
 x48_2 e48 1 v30_2 1
 x48_2 v32_2 1
 x48_3 e48 1 v30_3 1
 x48_3 v32_3 1
 x49_0 e49 1 v31_0 1
 x49_0 v33_0 1
 x49_1 e49 1 v31_1 1
 x49_1 v33_1 1
 x49_2 e49 1 v31_2 1
 x49_2 v33_2 1
 x49_3 e49 1 v31_3 1
 x49_3 v33_3 1
 x50_0 e50 1 v32_0 1
 x50_0 v33_0 1
 x50_1 e50 1 v32_1 1
 x50_1 v33_1 1
 x50_2 e50 1 v32_2 1
 x50_2 v33_2 1
 x50_3 e50 1 v32_3 1
 x50_3 v33_3 1
 x51_0 e51 1 v34_0 1
 x51_0 v35_0 1
 x51_1 e51 1 v34_1 1
 x51_1 v35_1 1
 x51_2 e51 1 v34_2 1
 x51_2 v35_2 1
 x51_3 e51 1 v34_3 1
 x51_3 v35_3 1
 x52_0 e52 1 v34_0 1
 x52_0 v36_0 1
 x52_1 e52 1 v34_1 1
 x52_1 v36_1 1
 x52_2 e52 1 v34_2 1
 x52_2 v36_2 1
 x52_3 e52 1 v34_3 1
 x52_3 v36_3 1
 x53_0 e53 1 v34_0 1
 x53_0 v38_0 1
 x53_1 e53 1 v34_1 1
 x53_1 v38_1 1
 x53_2 e53 1 v34_2 1
 x53_2 v38_2 1
 x53_3 e53 1 v34_3 1
 x53_3 v38_3 1
 x54_0 e54 1 v35_0 1
 x54_0 v37_0 1
 x54_1 e54 1 v35_1 1
 x54_1 v37_1 1
 x54_2 e54 1 v35_2 1
 x54_2 v37_2 1
 x54_3 e54 1 v35_3 1
 x54_3 v37_3 1
 x55_0 e55 1 v35_0 1
 x55_0 v39_0 1
 x55_1 e55 1 v35_1 1
 x55_1 v39_1 1
 x55_2 e55 1 v35_2 1
 x55_2 v39_2 1
 x55_3 e55 1 v35_3 1
 x55_3 v39_3 1
 x56_0 e56 1 v36_0 1
 x56_0 v37_0 1
 x56_1 e56 1 v36_1 1
 x56_1 v37_1 1
 x56_2 e56 1 v36_2 1
 x56_2 v37_2 1
 x56_3 e56 1 v36_3 1
 x56_3 v37_3 1
 x57_0 e57 1 v36_0 1
 x57_0 v40_0 1
 x57_1 e57 1 v36_1 1
 x57_1 v40_1 1
 x57_2 e57 1 v36_2 1
 x57_2 v40_2 1
 x57_3 e57 1 v36_3 1
 x57_3 v40_3 1
 x58_0 e58 1 v37_0 1
 x58_0 v41_0 1
 x58_1 e58 1 v37_1 1
 x58_1 v41_1 1
 x58_2 e58 1 v37_2 1
 x58_2 v41_2 1
 x58_3 e58 1 v37_3 1
 x58_3 v41_3 1
 x59_0 e59 1 v38_0 1
 x59_0 v39_0 1
 x59_1 e59 1 v38_1 1
 x59_1 v39_1 1
 x59_2 e59 1 v38_2 1
 x59_2 v39_2 1
 x59_3 e59 1 v38_3 1
 x59_3 v39_3 1
 x60_0 e60 1 v38_0 1
 x60_0 v40_0 1
 x60_1 e60 1 v38_1 1
 x60_1 v40_1 1
 x60_2 e60 1 v38_2 1
 x60_2 v40_2 1
 x60_3 e60 1 v38_3 1
 x60_3 v40_3 1
 x61_0 e61 1 v39_0 1
 x61_0 v41_0 1
 x61_1 e61 1 v39_1 1
 x61_1 v41_1 1
 x61_2 e61 1 v39_2 1
 x61_2 v41_2 1
 x61_3 e61 1 v39_3 1
 x61_3 v41_3 1
 x62_0 e62 1 v40_0 1
 x62_0 v41_0 1
 x62_1 e62 1 v40_1 1
 x62_1 v41_1 1
 x62_2 e62 1 v40_2 1
 x62_2 v41_2 1
 x62_3 e62 1 v40_3 1
 x62_3 v41_3 1
 x63_0 e63 1 v42_0 1
 x63_0 v43_0 1
 x63_1 e63 1 v42_1 1
 x63_1 v43_1 1
 x63_2 e63 1 v42_2 1
 x63_2 v43_2 1
 x63_3 e63 1 v42_3 1
 x63_3 v43_3 1
 x64_0 e64 1 v42_0 1
 x64_0 v44_0 1
 x64_1 e64 1 v42_1 1
 x64_1 v44_1 1
 x64_2 e64 1 v42_2 1
 x64_2 v44_2 1
 x64_3 e64 1 v42_3 1
 x64_3 v44_3 1
 x65_0 e65 1 v42_0 1
 x65_0 v46_0 1
 x65_1 e65 1 v42_1 1
 x65_1 v46_1 1
 x65_2 e65 1 v42_2 1
 x65_2 v46_2 1
 x65_3 e65 1 v42_3 1
 x65_3 v46_3 1
 x66_0 e66 1 v43_0 1
 x66_0 v45_0 1
 x66_1 e66 1 v43_1 1
 x66_1 v45_1 1
 x66_2 e66 1 v43_2 1
 x66_2 v45_2 1
 x66_3 e66 1 v43_3 1
 x66_3 v45_3 1
 x67_0 e67 1 v43_0 1
 x67_0 v47_0 1
 x67_1 e67 1 v43_1 1
 x67_1 v47_1 1
 x67_2 e67 1 v43_2 1
 x67_2 v47_2 1
 x67_3 e67 1 v43_3 1
 x67_3 v47_3 1
 x68_0 e68 1 v44_0 1
 x68_0 v45_0 1
 x68_1 e68 1 v44_1 1
 x68_1 v45_1 1
 x68_2 e68 1 v44_2 1
 x68_2 v45_2 1
 x68_3 e68 1 v44_3 1
 x68_3 v45_3 1
 x69_0 e69 1 v44_0 1
 x69_0 v48_0 1
 x69_1 e69 1 v44_1 1
 x69_1 v48_1 1
 x69_2 e69 1 v44_2 1
 x69_2 v48_2 1
 x69_3 e69 1 v44_3 1
 x69_3 v48_3 1
 x70_0 e70 1 v45_0 1
 x70_0 v49_0 1
 x70_1 e70 1 v45_1 1
 x70_1 v49_1 1
 x70_2 e70 1 v45_2 1
 x70_2 v49_2 1
 x70_3 e70 1 v45_3 1
 x70_3 v49_3 1
 x71_0 e71 1 v46_0 1
 x71_0 v47_0 1
 x71_1 e71 1 v46_1 1
 x71_1 v47_1 1
 x71_2 e71 1 v46_2 1
 x71_2 v47_2 1
 x71_3 e71 1 v46_3 1
 x71_3 v47_3 1
 x72_0 e72 1 v46_0 1
 x72_0 v48_0 1
 x72_1 e72 1 v46_1 1
 x72_1 v48_1 1
 x72_2 e72 1 v46_2 1
 x72_2 v48_2 1
 x72_3 e72 1 v46_3 1
 x72_3 v48_3 1
 x73_0 e73 1 v47_0 1
 x73_0 v49_0 1
 x73_1 e73 1 v47_1 1
 x73_1 v49_1 1
 x73_2 e73 1 v47_2 1
 x73_2 v49_2 1
 x73_3 e73 1 v47_3 1
 x73_3 v49_3 1
 x74_0 e74 1 v48_0 1
 x74_0 v49_0 1
 x74_1 e74 1 v48_1 1
 x74_1 v49_1 1
 x74_2 e74 1 v48_2 1
 x74_2 v49_2 1
 x74_3 e74 1 v48_3 1
 x74_3 v49_3 1
 x75_0 e75 1 v50_0 1
 x75_0 v51_0 1
 x75_1 e75 1 v50_1 1
 x75_1 v51_1 1
 x75_2 e75 1 v50_2 1
 x75_2 v51_2 1
 x75_3 e75 1 v50_3 1
 x75_3 v51_3 1
 x76_0 e76 1 v50_0 1
 x76_0 v52_0 1
 x76_1 e76 1 v50_1 1
 x76_1 v52_1 1
 x76_2 e76 1 v50_2 1
 x76_2 v52_2 1
 x76_3 e76 1 v50_3 1
 x76_3 v52_3 1
 x77_0 e77 1 v50_0 1
 x77_0 v54_0 1
 x77_1 e77 1 v50_1 1
 x77_1 v54_1 1
 x77_2 e77 1 v50_2 1
 x77_2 v54_2 1
 x77_3 e77 1 v50_3 1
 x77_3 v54_3 1
 x78_0 e78 1 v51_0 1
 x78_0 v53_0 1
 x78_1 e78 1 v51_1 1
 x78_1 v53_1 1
 x78_2 e78 1 v51_2 1
 x78_2 v53_2 1
 x78_3 e78 1 v51_3 1
 x78_3 v53_3 1
 x79_0 e79 1 v51_0 1
 x79_0 v55_0 1
 x79_1 e79 1 v51_1 1
 x79_1 v55_1 1
 x79_2 e79 1 v51_2 1
 x79_2 v55_2 1
 x79_3 e79 1 v51_3 1
 x79_3 v55_3 1
 x80_0 e80 1 v52_0 1
 x80_0 v53_0 1
 x80_1 e80 1 v52_1 1
 x80_1 v53_1 1
 x80_2 e80 1 v52_2 1
 x80_2 v53_2 1
 x80_3 e80 1 v52_3 1
 x80_3 v53_3 1
 x81_0 e81 1 v52_0 1
 x81_0 v56_0 1
 x81_1 e81 1 v52_1 1
 x81_1 v56_1 1
 x81_2 e81 1 v52_2 1
 x81_2 v56_2 1
 x81_3 e81 1 v52_3 1
 x81_3 v56_3 1
 x82_0 e82 1 v53_0 1
 x82_0 v57_0 1
 x82_1 e82 1 v53_1 1
 x82_1 v57_1 1
 x82_2 e82 1 v53_2 1
 x82_2 v57_2 1
 x82_3 e82 1 v53_3 1
 x82_3 v57_3 1
 x83_0 e83 1 v54_0 1
 x83_0 v55_0 1
 x83_1 e83 1 v54_1 1
 x83_1 v55_1 1
 x83_2 e83 1 v54_2 1
 x83_2 v55_2 1
 x83_3 e83 1 v54_3 1
 x83_3 v55_3 1
 x84_0 e84 1 v54_0 1
 x84_0 v56_0 1
 x84_1 e84 1 v54_1 1
 x84_1 v56_1 1
 x84_2 e84 1 v54_2 1
 x84_2 v56_2 1
 x84_3 e84 1 v54_3 1
 x84_3 v56_3 1
 x85_0 e85 1 v55_0 1
 x85_0 v57_0 1
 x85_1 e85 1 v55_1 1
 x85_1 v57_1 1
 x85_2 e85 1 v55_2 1
 x85_2 v57_2 1
 x85_3 e85 1 v55_3 1
 x85_3 v57_3 1
 x86_0 e86 1 v56_0 1
 x86_0 v57_0 1
 x86_1 e86 1 v56_1 1
 x86_1 v57_1 1
 x86_2 e86 1 v56_2 1
 x86_2 v57_2 1
 x86_3 e86 1 v56_3 1
 x86_3 v57_3 1
 x87_0 e87 1 v58_0 1
 x87_0 v59_0 1
 x87_1 e87 1 v58_1 1
 x87_1 v59_1 1
 x87_2 e87 1 v58_2 1
 x87_2 v59_2 1
 x87_3 e87 1 v58_3 1
 x87_3 v59_3 1
 x88_0 e88 1 v58_0 1
 x88_0 v60_0 1
 x88_1 e88 1 v58_1 1
 x88_1 v60_1 1
 x88_2 e88 1 v58_2 1
 x88_2 v60_2 1
 x88_3 e88 1 v58_3 1
 x88_3 v60_3 1
 x89_0 e89 1 v58_0 1
 x89_0 v62_0 1
 x89_1 e89 1 v58_1 1
 x89_1 v62_1 1
 x89_2 e89 1 v58_2 1
 x89_2 v62_2 1
 x89_3 e89 1 v58_3 1
 x89_3 v62_3 1
 x90_0 e90 1 v59_0 1
 x90_0 v61_0 1
 x90_1 e90 1 v59_1 1
 x90_1 v61_1 1
 x90_2 e90 1 v59_2 1
 x90_2 v61_2 1
 x90_3 e90 1 v59_3 1
 x90_3 v61_3 1
 x91_0 e91 1 v59_0 1
 x91_0 v63_0 1
 x91_1 e91 1 v59_1 1
 x91_1 v63_1 1
 x91_2 e91 1 v59_2 1
 x91_2 v63_2 1
 x91_3 e91 1 v59_3 1
 x91_3 v63_3 1
 x92_0 e92 1 v60_0 1
 x92_0 v61_0 1
 x92_1 e92 1 v60_1 1
 x92_1 v61_1 1
 x92_2 e92 1 v60_2 1
 x92_2 v61_2 1
 x92_3 e92 1 v60_3 1
 x92_3 v61_3 1
 x93_0 e93 1 v60_0 1
 x93_0 v64_0 1
 x93_1 e93 1 v60_1 1
 x93_1 v64_1 1
 x93_2 e93 1 v60_2 1
 x93_2 v64_2 1
 x93_3 e93 1 v60_3 1
 x93_3 v64_3 1
 x94_0 e94 1 v61_0 1
 x94_0 v65_0 1
 x94_1 e94 1 v61_1 1
 x94_1 v65_1 1
 x94_2 e94 1 v61_2 1
 x94_2 v65_2 1
 x94_3 e94 1 v61_3 1
 x94_3 v65_3 1
 x95_0 e95 1 v62_0 1
 x95_0 v63_0 1
 x95_1 e95 1 v62_1 1
 x95_1 v63_1 1
 x95_2 e95 1 v62_2 1
 x95_2 v63_2 1
 x95_3 e95 1 v62_3 1
 x95_3 v63_3 1
 x96_0 e96 1 v62_0 1
 x96_0 v64_0 1
 x96_1 e96 1 v62_1 1
 x96_1 v64_1 1
 x96_2 e96 1 v62_2 1
 x96_2 v64_2 1
 x96_3 e96 1 v62_3 1
 x96_3 v64_3 1
 x97_0 e97 1 v63_0 1
 x97_0 v65_0 1
 x97_1 e97 1 v63_1 1
 x97_1 v65_1 1
 x97_2 e97 1 v63_2 1
 x97_2 v65_2 1
 x97_3 e97 1 v63_3 1
 x97_3 v65_3 1
 x98_0 e98 1 v64_0 1
 x98_0 v65_0 1
 x98_1 e98 1 v64_1 1
 x98_1 v65_1 1
 x98_2 e98 1 v64_2 1
 x98_2 v65_2 1
 x98_3 e98 1 v64_3 1
 x98_3 v65_3 1
 x99_0 e99 1 v66_0 1
 x99_0 v67_0 1
 x99_1 e99 1 v66_1 1
 x99_1 v67_1 1
 x99_2 e99 1 v66_2 1
 x99_2 v67_2 1
 x99_3 e99 1 v66_3 1
 x99_3 v67_3 1
 x100_0 e100 1 v66_0 1
 x100_0 v68_0 1
 x100_1 e100 1 v66_1 1
 x100_1 v68_1 1
 x100_2 e100 1 v66_2 1
 x100_2 v68_2 1
 x100_3 e100 1 v66_3 1
 x100_3 v68_3 1
 x101_0 e101 1 v66_0 1
 x101_0 v70_0 1
 x101_1 e101 1 v66_1 1
 x101_1 v70_1 1
 x101_2 e101 1 v66_2 1
 x101_2 v70_2 1
 x101_3 e101 1 v66_3 1
 x101_3 v70_3 1
 x102_0 e102 1 v67_0 1
 x102_0 v69_0 1
 x102_1 e102 1 v67_1 1
 x102_1 v69_1 1
 x102_2 e102 1 v67_2 1
 x102_2 v69_2 1
 x102_3 e102 1 v67_3 1
 x102_3 v69_3 1
 x103_0 e103 1 v67_0 1
 x103_0 v71_0 1
 x103_1 e103 1 v67_1 1
 x103_1 v71_1 1
 x103_2 e103 1 v67_2 1
 x103_2 v71_2 1
 x103_3 e103 1 v67_3 1
 x103_3 v71_3 1
 x104_0 e104 1 v68_0 1
 x104_0 v69_0 1
 x104_1 e104 1 v68_1 1
 x104_1 v69_1 1
 x104_2 e104 1 v68_2 1
 x104_2 v69_2 1
 x104_3 e104 1 v68_3 1
 x104_3 v69_3 1
 x105_0 e105 1 v68_0 1
 x105_0 v72_0 1
 x105_1 e105 1 v68_1 1
 x105_1 v72_1 1
 x105_2 e105 1 v68_2 1
 x105_2 v72_2 1
 x105_3 e105 1 v68_3 1
 x105_3 v72_3 1
 x106_0 e106 1 v69_0 1
 x106_0 v73_0 1
 x106_1 e106 1 v69_1 1
 x106_1 v73_1 1
 x106_2 e106 1 v69_2 1
 x106_2 v73_2 1
 x106_3 e106 1 v69_3 1
 x106_3 v73_3 1
 x107_0 e107 1 v70_0 1
 x107_0 v71_0 1
 x107_1 e107 1 v70_1 1
 x107_1 v71_1 1
 x107_2 e107 1 v70_2 1
 x107_2 v71_2 1
 x107_3 e107 1 v70_3 1
 x107_3 v71_3 1
 x108_0 e108 1 v70_0 1
 x108_0 v72_0 1
 x108_1 e108 1 v70_1 1
 x108_1 v72_1 1
 x108_2 e108 1 v70_2 1
 x108_2 v72_2 1
 x108_3 e108 1 v70_3 1
 x108_3 v72_3 1
 x109_0 e109 1 v71_0 1
 x109_0 v73_0 1
 x109_1 e109 1 v71_1 1
 x109_1 v73_1 1
 x109_2 e109 1 v71_2 1
 x109_2 v73_2 1
 x109_3 e109 1 v71_3 1
 x109_3 v73_3 1
 x110_0 e110 1 v72_0 1
 x110_0 v73_0 1
 x110_1 e110 1 v72_1 1
 x110_1 v73_1 1
 x110_2 e110 1 v72_2 1
 x110_2 v73_2 1
 x110_3 e110 1 v72_3 1
 x110_3 v73_3 1
 x111_0 e111 1 v74_0 1
 x111_0 v75_0 1
 x111_1 e111 1 v74_1 1
 x111_1 v75_1 1
 x111_2 e111 1 v74_2 1
 x111_2 v75_2 1
 x111_3 e111 1 v74_3 1
 x111_3 v75_3 1
 x112_0 e112 1 v74_0 1
 x112_0 v76_0 1
 x112_1 e112 1 v74_1 1
 x112_1 v76_1 1
 x112_2 e112 1 v74_2 1
 x112_2 v76_2 1
 x112_3 e112 1 v74_3 1
 x112_3 v76_3 1
 x113_0 e113 1 v74_0 1
 x113_0 v78_0 1
 x113_1 e113 1 v74_1 1
 x113_1 v78_1 1
 x113_2 e113 1 v74_2 1
 x113_2 v78_2 1
 x113_3 e113 1 v74_3 1
 x113_3 v78_3 1
 x114_0 e114 1 v75_0 1
 x114_0 v77_0 1
 x114_1 e114 1 v75_1 1
 x114_1 v77_1 1
 x114_2 e114 1 v75_2 1
 x114_2 v77_2 1
 x114_3 e114 1 v75_3 1
 x114_3 v77_3 1
 x115_0 e115 1 v75_0 1
 x115_0 v79_0 1
 x115_1 e115 1 v75_1 1
 x115_1 v79_1 1
 x115_2 e115 1 v75_2 1
 x115_2 v79_2 1
 x115_3 e115 1 v75_3 1
 x115_3 v79_3 1
 x116_0 e116 1 v76_0 1
 x116_0 v77_0 1
 x116_1 e116 1 v76_1 1
 x116_1 v77_1 1
 x116_2 e116 1 v76_2 1
 x116_2 v77_2 1
 x116_3 e116 1 v76_3 1
 x116_3 v77_3 1
 x117_0 e117 1 v76_0 1
 x117_0 v80_0 1
 x117_1 e117 1 v76_1 1
 x117_1 v80_1 1
 x117_2 e117 1 v76_2 1
 x117_2 v80_2 1
 x117_3 e117 1 v76_3 1
 x117_3 v80_3 1
 x118_0 e118 1 v77_0 1
 x118_0 v81_0 1
 x118_1 e118 1 v77_1 1
 x118_1 v81_1 1
 x118_2 e118 1 v77_2 1
 x118_2 v81_2 1
 x118_3 e118 1 v77_3 1
 x118_3 v81_3 1
 x119_0 e119 1 v78_0 1
 x119_0 v79_0 1
 x119_1 e119 1 v78_1 1
 x119_1 v79_1 1
 x119_2 e119 1 v78_2 1
 x119_2 v79_2 1
 x119_3 e119 1 v78_3 1
 x119_3 v79_3 1
 x120_0 e120 1 v78_0 1
 x120_0 v80_0 1
 x120_1 e120 1 v78_1 1
 x120_1 v80_1 1
 x120_2 e120 1 v78_2 1
 x120_2 v80_2 1
 x120_3 e120 1 v78_3 1
 x120_3 v80_3 1
 x121_0 e121 1 v79_0 1
 x121_0 v81_0 1
 x121_1 e121 1 v79_1 1
 x121_1 v81_1 1
 x121_2 e121 1 v79_2 1
 x121_2 v81_2 1
 x121_3 e121 1 v79_3 1
 x121_3 v81_3 1
 x122_0 e122 1 v80_0 1
 x122_0 v81_0 1
 x122_1 e122 1 v80_1 1
 x122_1 v81_1 1
 x122_2 e122 1 v80_2 1
 x122_2 v81_2 1
 x122_3 e122 1 v80_3 1
 x122_3 v81_3 1
 x123_0 e123 1 v82_0 1
 x123_0 v83_0 1
 x123_1 e123 1 v82_1 1
 x123_1 v83_1 1
 x123_2 e123 1 v82_2 1
 x123_2 v83_2 1
 x123_3 e123 1 v82_3 1
 x123_3 v83_3 1
 x124_0 e124 1 v82_0 1
 x124_0 v84_0 1
 x124_1 e124 1 v82_1 1
 x124_1 v84_1 1
 x124_2 e124 1 v82_2 1
 x124_2 v84_2 1
 x124_3 e124 1 v82_3 1
 x124_3 v84_3 1
 x125_0 e125 1 v82_0 1
 x125_0 v86_0 1
 x125_1 e125 1 v82_1 1
 x125_1 v86_1 1
 x125_2 e125 1 v82_2 1
 x125_2 v86_2 1
 x125_3 e125 1 v82_3 1
 x125_3 v86_3 1
 x126_0 e126 1 v83_0 1
 x126_0 v85_0 1
 x126_1 e126 1 v83_1 1
 x126_1 v85_1 1
 x126_2 e126 1 v83_2 1
 x126_2 v85_2 1
 x126_3 e126 1 v83_3 1
 x126_3 v85_3 1
 x127_0 e127 1 v83_0 1
 x127_0 v87_0 1
 x127_1 e127 1 v83_1 1
 x127_1 v87_1 1
 x127_2 e127 1 v83_2 1
 x127_2 v87_2 1
 x127_3 e127 1 v83_3 1
 x127_3 v87_3 1
 x128_0 e128 1 v84_0 1
 x128_0 v85_0 1
 x128_1 e128 1 v84_1 1
 x128_1 v85_1 1
 x128_2 e128 1 v84_2 1
 x128_2 v85_2 1
 x128_3 e128 1 v84_3 1
 x128_3 v85_3 1
 x129_0 e129 1 v84_0 1
 x129_0 v88_0 1
 x129_1 e129 1 v84_1 1
 x129_1 v88_1 1
 x129_2 e129 1 v84_2 1
 x129_2 v88_2 1
 x129_3 e129 1 v84_3 1
 x129_3 v88_3 1
 x130_0 e130 1 v85_0 1
 x130_0 v89_0 1
 x130_1 e130 1 v85_1 1
 x130_1 v89_1 1
 x130_2 e130 1 v85_2 1
 x130_2 v89_2 1
 x130_3 e130 1 v85_3 1
 x130_3 v89_3 1
 x131_0 e131 1 v86_0 1
 x131_0 v87_0 1
 x131_1 e131 1 v86_1 1
 x131_1 v87_1 1
 x131_2 e131 1 v86_2 1
 x131_2 v87_2 1
 x131_3 e131 1 v86_3 1
 x131_3 v87_3 1
 x132_0 e132 1 v86_0 1
 x132_0 v88_0 1
 x132_1 e132 1 v86_1 1
 x132_1 v88_1 1
 x132_2 e132 1 v86_2 1
 x132_2 v88_2 1
 x132_3 e132 1 v86_3 1
 x132_3 v88_3 1
 x133_0 e133 1 v87_0 1
 x133_0 v89_0 1
 x133_1 e133 1 v87_1 1
 x133_1 v89_1 1
 x133_2 e133 1 v87_2 1
 x133_2 v89_2 1
 x133_3 e133 1 v87_3 1
 x133_3 v89_3 1
 x134_0 e134 1 v88_0 1
 x134_0 v89_0 1
 x134_1 e134 1 v88_1 1
 x134_1 v89_1 1
 x134_2 e134 1 v88_2 1
 x134_2 v89_2 1
 x134_3 e134 1 v88_3 1
 x134_3 v89_3 1
 x135_0 e135 1 v90_0 1
 x135_0 v91_0 1
 x135_1 e135 1 v90_1 1
 x135_1 v91_1 1
 x135_2 e135 1 v90_2 1
 x135_2 v91_2 1
 x135_3 e135 1 v90_3 1
 x135_3 v91_3 1
 x136_0 e136 1 v90_0 1
 x136_0 v92_0 1
 x136_1 e136 1 v90_1 1
 x136_1 v92_1 1
 x136_2 e136 1 v90_2 1
 x136_2 v92_2 1
 x136_3 e136 1 v90_3 1
 x136_3 v92_3 1
 x137_0 e137 1 v90_0 1
 x137_0 v94_0 1
 x137_1 e137 1 v90_1 1
 x137_1 v94_1 1
 x137_2 e137 1 v90_2 1
 x137_2 v94_2 1
 x137_3 e137 1 v90_3 1
 x137_3 v94_3 1
 x138_0 e138 1 v91_0 1
 x138_0 v93_0 1
 x138_1 e138 1 v91_1 1
 x138_1 v93_1 1
 x138_2 e138 1 v91_2 1
 x138_2 v93_2 1
 x138_3 e138 1 v91_3 1
 x138_3 v93_3 1
 x139_0 e139 1 v91_0 1
 x139_0 v95_0 1
 x139_1 e139 1 v91_1 1
 x139_1 v95_1 1
 x139_2 e139 1 v91_2 1
 x139_2 v95_2 1
 x139_3 e139 1 v91_3 1
 x139_3 v95_3 1
 x140_0 e140 1 v92_0 1
 x140_0 v93_0 1
 x140_1 e140 1 v92_1 1
 x140_1 v93_1 1
 x140_2 e140 1 v92_2 1
 x140_2 v93_2 1
 x140_3 e140 1 v92_3 1
 x140_3 v93_3 1
 x141_0 e141 1 v92_0 1
 x141_0 v96_0 1
 x141_1 e141 1 v92_1 1
 x141_1 v96_1 1
 x141_2 e141 1 v92_2 1
 x141_2 v96_2 1
 x141_3 e141 1 v92_3 1
 x141_3 v96_3 1
 x142_0 e142 1 v93_0 1
 x142_0 v97_0 1
 x142_1 e142 1 v93_1 1
 x142_1 v97_1 1
 x142_2 e142 1 v93_2 1
 x142_2 v97_2 1
 x142_3 e142 1 v93_3 1
 x142_3 v97_3 1
 x143_0 e143 1 v94_0 1
 x143_0 v95_0 1
 x143_1 e143 1 v94_1 1
 x143_1 v95_1 1
 x143_2 e143 1 v94_2 1
 x143_2 v95_2 1
 x143_3 e143 1 v94_3 1
 x143_3 v95_3 1
 x144_0 e144 1 v94_0 1
 x144_0 v96_0 1
 x144_1 e144 1 v94_1 1
 x144_1 v96_1 1
 x144_2 e144 1 v94_2 1
 x144_2 v96_2 1
 x144_3 e144 1 v94_3 1
 x144_3 v96_3 1
 x145_0 e145 1 v95_0 1
 x145_0 v97_0 1
 x145_1 e145 1 v95_1 1
 x145_1 v97_1 1
 x145_2 e145 1 v95_2 1
 x145_2 v97_2 1
 x145_3 e145 1 v95_3 1
 x145_3 v97_3 1
 x146_0 e146 1 v96_0 1
 x146_0 v97_0 1
 x146_1 e146 1 v96_1 1
 x146_1 v97_1 1
 x146_2 e146 1 v96_2 1
 x146_2 v97_2 1
 x146_3 e146 1 v96_3 1
 x146_3 v97_3 1
 y0 obj 1
 y0 v0_0 -1
 y0 v1_0 -1
 y0 v2_0 -1
 y0 v3_0 -1
 y0 v4_0 -1
 y0 v5_0 -1
 y0 v6_0 -1
 y0 v7_0 -1
 y0 v8_0 -1
 y0 v9_0 -1
 y0 v10_0 -1
 y0 v11_0 -1
 y0 v12_0 -1
 y0 v13_0 -1
 y0 v14_0 -1
 y0 v15_0 -1
 y0 v16_0 -1
 y0 v17_0 -1
 y0 v18_0 -1
 y0 v19_0 -1
 y0 v20_0 -1
 y0 v21_0 -1
 y0 v22_0 -1
 y0 v23_0 -1
 y0 v24_0 -1
 y0 v25_0 -1
 y0 v26_0 -1
 y0 v27_0 -1
 y0 v28_0 -1
 y0 v29_0 -1
 y0 v30_0 -1
 y0 v31_0 -1
 y0 v32_0 -1
 y0 v33_0 -1
 y0 v34_0 -1
 y0 v35_0 -1
 y0 v36_0 -1
 y0 v37_0 -1
 y0 v38_0 -1
 y0 v39_0 -1
 y0 v40_0 -1
 y0 v41_0 -1
 y0 v42_0 -1
 y0 v43_0 -1
 y0 v44_0 -1
 y0 v45_0 -1
 y0 v46_0 -1
 y0 v47_0 -1
 y0 v48_0 -1
 y0 v49_0 -1
 y0 v50_0 -1
 y0 v51_0 -1
 y0 v52_0 -1
 y0 v53_0 -1
 y0 v54_0 -1
 y0 v55_0 -1
 y0 v56_0 -1
 y0 v57_0 -1
 y0 v58_0 -1
 y0 v59_0 -1
 y0 v60_0 -1
 y0 v61_0 -1
 y0 v62_0 -1
 y0 v63_0 -1
 y0 v64_0 -1
 y0 v65_0 -1
 y0 v66_0 -1
 y0 v67_0 -1
 y0 v68_0 -1
 y0 v69_0 -1
 y0 v70_0 -1
 y0 v71_0 -1
 y0 v72_0 -1
 y0 v73_0 -1
 y0 v74_0 -1
 y0 v75_0 -1
 y0 v76_0 -1
 y0 v77_0 -1
 y0 v78_0 -1
 y0 v79_0 -1
 y0 v80_0 -1
 y0 v81_0 -1
 y0 v82_0 -1
 y0 v83_0 -1
 y0 v84_0 -1
 y0 v85_0 -1
 y0 v86_0 -1
 y0 v87_0 -1
 y0 v88_0 -1
 y0 v89_0 -1
 y0 v90_0 -1
 y0 v91_0 -1
 y0 v92_0 -1
 y0 v93_0 -1
 y0 v94_0 -1
 y0 v95_0 -1
 y0 v96_0 -1
 y0 v97_0 -1
 y1 obj 1
 y1 v0_1 -1
 y1 v1_1 -1
 y1 v2_1 -1
 y1 v3_1 -1
 y1 v4_1 -1
 y1 v5_1 -1
 y1 v6_1 -1
 y1 v7_1 -1
 y1 v8_1 -1
 y1 v9_1 -1
 y1 v10_1 -1
 y1 v11_1 -1
 y1 v12_1 -1
 y1 v13_1 -1
 y1 v14_1 -1
 y1 v15_1 -1
 y1 v16_1 -1
 y1 v17_1 -1
 y1 v18_1 -1
 y1 v19_1 -1
 y1 v20_1 -1
 y1 v21_1 -1
 y1 v22_1 -1
 y1 v23_1 -1
 y1 v24_1 -1
 y1 v25_1 -1
 y1 v26_1 -1
 y1 v27_1 -1
 y1 v28_1 -1
 y1 v29_1 -1
 y1 v30_1 -1
 y1 v31_1 -1
 y1 v32_1 -1
 y1 v33_1 -1
 y1 v34_1 -1
 y1 v35_1 -1
 y1 v36_1 -1
 y1 v37_1 -1
 y1 v38_1 -1
 y1 v39_1 -1
 y1 v40_1 -1
 y1 v41_1 -1
 y1 v42_1 -1
 y1 v43_1 -1
 y1 v44_1 -1
 y1 v45_1 -1
 y1 v46_1 -1
 y1 v47_1 -1
 y1 v48_1 -1
 y1 v49_1 -1
 y1 v50_1 -1
 y1 v51_1 -1
 y1 v52_1 -1
 y1 v53_1 -1
 y1 v54_1 -1
 y1 v55_1 -1
 y1 v56_1 -1
 y1 v57_1 -1
 y1 v58_1 -1
 y1 v59_1 -1
 y1 v60_1 -1
 y1 v61_1 -1
 y1 v62_1 -1
 y1 v63_1 -1
 y1 v64_1 -1
 y1 v65_1 -1
 y1 v66_1 -1
 y1 v67_1 -1
 y1 v68_1 -1
 y1 v69_1 -1
 y1 v70_1 -1
 y1 v71_1 -1
 y1 v72_1 -1
 y1 v73_1 -1
 y1 v74_1 -1
 y1 v75_1 -1
 y1 v76_1 -1
 y1 v77_1 -1
 y1 v78_1 -1
 y1 v79_1 -1
 y1 v80_1 -1
 y1 v81_1 -1
 y1 v82_1 -1
 y1 v83_1 -1
 y1 v84_1 -1
 y1 v85_1 -1
 y1 v86_1 -1
 y1 v87_1 -1
 y1 v88_1 -1
 y1 v89_1 -1
 y1 v90_1 -1
 y1 v91_1 -1
 y1 v92_1 -1
 y1 v93_1 -1
 y1 v94_1 -1
 y1 v95_1 -1
 y1 v96_1 -1
 y1 v97_1 -1
 y2 obj 1
 y2 v0_2 -1
 y2 v1_2 -1
 y2 v2_2 -1
 y2 v3_2 -1
 y2 v4_2 -1
 y2 v5_2 -1
 y2 v6_2 -1
 y2 v7_2 -1
 y2 v8_2 -1
 y2 v9_2 -1
 y2 v10_2 -1
 y2 v11_2 -1
 y2 v12_2 -1
 y2 v13_2 -1
 y2 v14_2 -1
 y2 v15_2 -1
 y2 v16_2 -1
 y2 v17_2 -1
 y2 v18_2 -1
 y2 v19_2 -1
 y2 v20_2 -1
 y2 v21_2 -1
 y2 v22_2 -1
 y2 v23_2 -1
 y2 v24_2 -1
 y2 v25_2 -1
 y2 v26_2 -1
 y2 v27_2 -1
 y2 v28_2 -1
 y2 v29_2 -1
 y2 v30_2 -1
 y2 v31_2 -1
 y2 v32_2 -1
 y2 v33_2 -1
 y2 v34_2 -1
 y2 v35_2 -1
 y2 v36_2 -1
 y2 v37_2 -1
 y2 v38_2 -1
 y2 v39_2 -1
 y2 v40_2 -1
 y2 v41_2 -1
 y2 v42_2 -1
 y2 v43_2 -1
 y2 v44_2 -1
 y2 v45_2 -1
 y2 v46_2 -1
 y2 v47_2 -1
 y2 v48_2 -1
 y2 v49_2 -1
 y2 v50_2 -1
 y2 v51_2 -1
 y2 v52_2 -1
 y2 v53_2 -1
 y2 v54_2 -1
 y2 v55_2 -1
 y2 v56_2 -1
 y2 v57_2 -1
 y2 v58_2 -1
 y2 v59_2 -1
 y2 v60_2 -1
 y2 v61_2 -1
 y2 v62_2 -1
 y2 v63_2 -1
 y2 v64_2 -1
 y2 v65_2 -1
 y2 v66_2 -1
 y2 v67_2 -1
 y2 v68_2 -1
 y2 v69_2 -1
 y2 v70_2 -1
 y2 v71_2 -1
 y2 v72_2 -1
 y2 v73_2 -1
 y2 v74_2 -1
 y2 v75_2 -1
 y2 v76_2 -1
 y2 v77_2 -1
 y2 v78_2 -1
 y2 v79_2 -1
 y2 v80_2 -1
 y2 v81_2 -1
 y2 v82_2 -1
 y2 v83_2 -1
 y2 v84_2 -1
 y2 v85_2 -1
 y2 v86_2 -1
 y2 v87_2 -1
 y2 v88_2 -1
 y2 v89_2 -1
 y2 v90_2 -1
 y2 v91_2 -1
 y2 v92_2 -1
 y2 v93_2 -1
 y2 v94_2 -1
 y2 v95_2 -1
 y2 v96_2 -1
 y2 v97_2 -1
 y3 obj 1
 y3 v0_3 -1
 y3 v1_3 -1
 y3 v2_3 -1
 y3 v3_3 -1
 y3 v4_3 -1
 y3 v5_3 -1
 y3 v6_3 -1
 y3 v7_3 -1
 y3 v8_3 -1
 y3 v9_3 -1
 y3 v10_3 -1
 y3 v11_3 -1
 y3 v12_3 -1
 y3 v13_3 -1
 y3 v14_3 -1
 y3 v15_3 -1
 y3 v16_3 -1
 y3 v17_3 -1
 y3 v18_3 -1
 y3 v19_3 -1
 y3 v20_3 -1
 y3 v21_3 -1
 y3 v22_3 -1
 y3 v23_3 -1
 y3 v24_3 -1
 y3 v25_3 -1
 y3 v26_3 -1
 y3 v27_3 -1
 y3 v28_3 -1
 y3 v29_3 -1
 y3 v30_3 -1
 y3 v31_3 -1
 y3 v32_3 -1
 y3 v33_3 -1
 y3 v34_3 -1
 y3 v35_3 -1
 y3 v36_3 -1
 y3 v37_3 -1
 y3 v38_3 -1
 y3 v39_3 -1
 y3 v40_3 -1
 y3 v41_3 -1
 y3 v42_3 -1
 y3 v43_3 -1
 y3 v44_3 -1
 y3 v45_3 -1
 y3 v46_3 -1
 y3 v47_3 -1
 y3 v48_3 -1
 y3 v49_3 -1
 y3 v50_3 -1
 y3 v51_3 -1
 y3 v52_3 -1
 y3 v53_3 -1
 y3 v54_3 -1
 y3 v55_3 -1
 y3 v56_3 -1
 y3 v57_3 -1
 y3 v58_3 -1
 y3 v59_3 -1
 y3 v60_3 -1
 y3 v61_3 -1
 y3 v62_3 -1
 y3 v63_3 -1
 y3 v64_3 -1
 y3 v65_3 -1
 y3 v66_3 -1
 y3 v67_3 -1
 y3 v68_3 -1
 y3 v69_3 -1
 y3 v70_3 -1
 y3 v71_3 -1
 y3 v72_3 -1
 y3 v73_3 -1
 y3 v74_3 -1
 y3 v75_3 -1
 y3 v76_3 -1
 y3 v77_3 -1
 y3 v78_3 -1
 y3 v79_3 -1
 y3 v80_3 -1
 y3 v81_3 -1
 y3 v82_3 -1
 y3 v83_3 -1
 y3 v84_3 -1
 y3 v85_3 -1
 y3 v86_3 -1
 y3 v87_3 -1
 y3 v88_3 -1
 y3 v89_3 -1
 y3 v90_3 -1
 y3 v91_3 -1
 y3 v92_3 -1
 y3 v93_3 -1
 y3 v94_3 -1
 y3 v95_3 -1
 y3 v96_3 -1
 y3 v97_3 -1
 M2 'MARKER' 'INTEND'
RHS
 rhs e0 1
 rhs e1 1
 rhs e2 1
 rhs e3 1
 rhs e4 1
 rhs e5 1
 rhs e6 1
 rhs e7 1
 rhs e8 1
 rhs e9 1
 rhs e10 1
 rhs e11 1
 rhs e12 1
 rhs e13 1
 rhs e14 1
 rhs e15 1
 rhs e16 1
 rhs e17 1
 rhs e18 1
 rhs e19 1
 rhs e20 1
 rhs e21 1
 rhs e22 1
 rhs e23 1
 rhs e24 1
 rhs e25 1
 rhs e26 1
 rhs e27 1
 rhs e28 1
 rhs e29 1
 rhs e30 1
 rhs e31 1
 rhs e32 1
 rhs e33 1
 rhs e34 1
 rhs e35 1
 rhs e36 1
 rhs e37 1
 rhs e38 1
 rhs e39 1
 rhs e40 1
 rhs e41 1
 rhs e42 1
 rhs e43 1
 rhs e44 1
 rhs e45 1
 rhs e46 1
 rhs e47 1
 rhs e48 1
 rhs e49 1
 rhs e50 1
 rhs e51 1
 rhs e52 1
 rhs e53 1
 rhs e54 1
 rhs e55 1
 rhs e56 1
 rhs e57 1
 rhs e58 1
 rhs e59 1
 rhs e60 1
 rhs e61 1
 rhs e62 1
 rhs e63 1
 rhs e64 1
 rhs e65 1
 rhs e66 1
 rhs e67 1
 rhs e68 1
 rhs e69 1
 rhs e70 1
 rhs e71 1
 rhs e72 1
 rhs e73 1
 rhs e74 1
 rhs e75 1
 rhs e76 1
 rhs e77 1
 rhs e78 1
 rhs e79 1
 rhs e80 1
 rhs e81 1
 rhs e82 1
 rhs e83 1
 rhs e84 1
 rhs e85 1
 rhs e86 1
 rhs e87 1
 rhs e88 1
 rhs e89 1
 rhs e90 1
 rhs e91 1
 rhs e92 1
 rhs e93 1
 rhs e94 1
 rhs e95 1
 rhs e96 1
 rhs e97 1
 rhs e98 1
 rhs e99 1
 rhs e100 1
 rhs e101 1
 rhs e102 1
 rhs e103 1
 rhs e104 1
 rhs e105 1
 rhs e106 1
 rhs e107 1
 rhs e108 1
 rhs e109 1
 rhs e110 1
 rhs e111 1
 rhs e112 1
 rhs e113 1
 rhs e114 1
 rhs e115 1
 rhs e116 1
 rhs e117 1
 rhs e118 1
 rhs e119 1
 rhs e120 1
 rhs e121 1
 rhs e122 1
 rhs e123 1
 rhs e124 1
 rhs e125 1
 rhs e126 1
 rhs e127 1
 rhs e128 1
 rhs e129 1
 rhs e130 1
 rhs e131 1
 rhs e132 1
 rhs e133 1
 rhs e134 1
 rhs e135 1
 rhs e136 1
 rhs e137 1
 rhs e138 1
 rhs e139 1
 rhs e140 1
 rhs e141 1
 rhs e142 1
 rhs e143 1
 rhs e144 1
 rhs e145 1
 rhs e146 1
BOUNDS
 BV bnd x0_0
 BV bnd x0_1
 BV bnd x0_2
 BV bnd x0_3
 BV bnd x1_0
 BV bnd x1_1
 BV bnd x1_2
 BV bnd x1_3
 BV bnd x2_0
 BV bnd x2_1
 BV bnd x2_2
 BV bnd x2_3
 BV bnd x3_0
 BV bnd x3_1
 BV bnd x3_2
 BV bnd x3_3
 BV bnd x4_0
 BV bnd x4_1
 BV bnd x4_2
 BV bnd x4_3
 BV bnd x5_0
 BV bnd x5_1
 BV bnd x5_2
 BV bnd x5_3
 BV bnd x6_0
 BV bnd x6_1
 BV bnd x6_2
 BV bnd x6_3
 BV bnd x7_0
 BV bnd x7_1
 BV bnd x7_2
 BV bnd x7_3
 BV bnd x8_0
 BV bnd x8_1
 BV bnd x8_2
 BV bnd x8_3
 BV bnd x9_0
 BV bnd x9_1
 BV bnd x9_2
 BV bnd x9_3
 BV bnd x10_0
 BV bnd x10_1
 BV bnd x10_2
 BV bnd x10_3
 BV bnd x11_0
 BV bnd x11_1
 BV bnd x11_2
 BV bnd x11_3
 BV bnd x12_0
 BV bnd x12_1
 BV bnd x12_2
 BV bnd x12_3
 BV bnd x13_0
 BV bnd x13_1
 BV bnd x13_2
 BV bnd x13_3
 BV bnd x14_0
 BV bnd x14_1
 BV bnd x14_2
 BV bnd x14_3
 BV bnd x15_0
 BV bnd x15_1
 BV bnd x15_2
 BV bnd x15_3
 BV bnd x16_0
 BV bnd x16_1
 BV bnd x16_2
 BV bnd x16_3
 BV bnd x17_0
 BV bnd x17_1
 BV bnd x17_2
 BV bnd x17_3
 BV bnd x18_0
 BV bnd x18_1
 BV bnd x18_2
 BV bnd x18_3
 BV bnd x19_0
 BV bnd x19_1
 BV bnd x19_2
 BV bnd x19_3
 BV bnd x20_0
 BV bnd x20_1
 BV bnd x20_2
 BV bnd x20_3
 BV bnd x21_0
 BV bnd x21_1
 BV bnd x21_2
 BV bnd x21_3
 BV bnd x22_0
 BV bnd x22_1
 BV bnd x22_2
 BV bnd x22_3
 BV bnd x23_0
 BV bnd x23_1
 BV bnd x23_2
 BV bnd x23_3
 BV bnd x24_0
 BV bnd x24_1
 BV bnd x24_2
 BV bnd x24_3
 BV bnd x25_0
 BV bnd x25_1
 BV bnd x25_2
 BV bnd x25_3
 BV bnd x26_0
 BV bnd x26_1
 BV bnd x26_2
 BV bnd x26_3
 BV bnd x27_0
 BV bnd x27_1
 BV bnd x27_2
 BV bnd x27_3
 BV bnd x28_0
 BV bnd x28_1
 BV bnd x28_2
 BV bnd x28_3
 BV bnd x29_0
 BV bnd x29_1
 BV bnd x29_2
 BV bnd x29_3
 BV bnd x30_0
 BV bnd x30_1
 BV bnd x30_2
 BV bnd x30_3
 BV bnd x31_0
 BV bnd x31_1
 BV bnd x31_2
 BV bnd x31_3
 BV bnd x32_0
 BV bnd x32_1
 BV bnd x32_2
 BV bnd x32_3
 BV bnd x33_0
 BV bnd x33_1
 BV bnd x33_2
 BV bnd x33_3
 BV bnd x34_0
 BV bnd x34_1
 BV bnd x34_2
 BV bnd x34_3
 BV bnd x35_0
 BV bnd x35_1
 BV bnd x35_2
 BV bnd x35_3
 BV bnd x36_0
 BV bnd x36_1
 BV bnd x36_2
 BV bnd x36_3
 BV bnd x37_0
 BV bnd x37_1
 BV bnd x37_2
 BV bnd x37_3
 BV bnd x38_0
 BV bnd x38_1
 BV bnd x38_2
 BV bnd x38_3
 BV bnd x39_0
 BV bnd x39_1
 BV bnd x39_2
 BV bnd x39_3
 BV bnd x40_0
 BV bnd x40_1
 BV bnd x40_2
 BV bnd x40_3
 BV bnd x41_0
 BV bnd x41_1
 BV bnd x41_2
 BV bnd x41_3
 BV bnd x42_0
 BV bnd x42_1
 BV bnd x42_2
 BV bnd x42_3
 BV bnd x43_0
 BV bnd x43_1
 BV bnd x43_2
 BV bnd x43_3
 BV bnd x44_0
 BV bnd x44_1
 BV bnd x44_2
 BV bnd x44_3
 BV bnd x45_0
 BV bnd x45_1
 BV bnd x45_2
 BV bnd x45_3
 BV bnd x46_0
 BV bnd x46_1
 BV bnd x46_2
 BV bnd x46_3
 BV bnd x47_0
 BV bnd x47_1
 BV bnd x47_2
 BV bnd x47_3
 BV bnd x48_0
 BV bnd x48_1
 BV bnd x48_2
 BV bnd x48_3
 BV bnd x49_0
 BV bnd x49_1
 BV bnd x49_2
 BV bnd x49_3
 BV bnd x50_0
 BV bnd x50_1
 BV bnd x50_2
 BV bnd x50_3
 BV bnd x51_0
 BV bnd x51_1
 BV bnd x51_2
 BV bnd x51_3
 BV bnd x52_0
 BV bnd x52_1
 BV bnd x52_2
 BV bnd x52_3
 BV bnd x53_0
 BV bnd x53_1
 BV bnd x53_2
 BV bnd x53_3
 BV bnd x54_0
 BV bnd x54_1
 BV bnd x54_2
 BV bnd x54_3
 BV bnd x55_0
 BV bnd x55_1
 BV bnd x55_2
 BV bnd x55_3
 BV bnd x56_0
 BV bnd x56_1
 BV bnd x56_2
 BV bnd x56_3
 BV bnd x57_0
 BV bnd x57_1
 BV bnd x57_2
 BV bnd x57_3
 BV bnd x58_0
 BV bnd x58_1
 BV bnd x58_2
 BV bnd x58_3
 BV bnd x59_0
 BV bnd x59_1
 BV bnd x59_2
 BV bnd x59_3
 BV bnd x60_0
 BV bnd x60_1
 BV bnd x60_2
 BV bnd x60_3
 BV bnd x61_0
 BV bnd x61_1
 BV bnd x61_2
 BV bnd x61_3
 BV bnd x62_0
 BV bnd x62_1
 BV bnd x62_2
 BV bnd x62_3
 BV bnd x63_0
 BV bnd x63_1
 BV bnd x63_2
 BV bnd x63_3
 BV bnd x64_0
 BV bnd x64_1
 BV bnd x64_2
 BV bnd x64_3
 BV bnd x65_0
 BV bnd x65_1
 BV bnd x65_2
 BV bnd x65_3
 BV bnd x66_0
 BV bnd x66_1
 BV bnd x66_2
 BV bnd x66_3
 BV bnd x67_0
 BV bnd x67_1
 BV bnd x67_2
 BV bnd x67_3
 BV bnd x68_0
 BV bnd x68_1
 BV bnd x68_2
 BV bnd x68_3
 BV bnd x69_0
 BV bnd x69_1
 BV bnd x69_2
 BV bnd x69_3
 BV bnd x70_0
 BV bnd x70_1
 BV bnd x70_2
 BV bnd x70_3
 BV bnd x71_0
 BV bnd x71_1
 BV bnd x71_2
 BV bnd x71_3
 BV bnd x72_0
 BV bnd x72_1
 BV bnd x72_2
 BV bnd x72_3
 BV bnd x73_0
 BV bnd x73_1
 BV bnd x73_2
 BV bnd x73_3
 BV bnd x74_0
 BV bnd x74_1
 BV bnd x74_2
 BV bnd x74_3
 BV bnd x75_0
 BV bnd x75_1
 BV bnd x75_2
 BV bnd x75_3
 BV bnd x76_0
 BV bnd x76_1
 BV bnd x76_2
 BV bnd x76_3
 BV bnd x77_0
 BV bnd x77_1
 BV bnd x77_2
 BV bnd x77_3
 BV bnd x78_0
 BV bnd x78_1
 BV bnd x78_2
 BV bnd x78_3
 BV bnd x79_0
 BV bnd x79_1
 BV bnd x79_2
 BV bnd x79_3
 BV bnd x80_0
 BV bnd x80_1
 BV bnd x80_2
 BV bnd x80_3
 BV bnd x81_0
 BV bnd x81_1
 BV bnd x81_2
 BV bnd x81_3
 BV bnd x82_0
 BV bnd x82_1
 BV bnd x82_2
 BV bnd x82_3
 BV bnd x83_0
 BV bnd x83_1
 BV bnd x83_2
 BV bnd x83_3
 BV bnd x84_0
 BV bnd x84_1
 BV bnd x84_2
 BV bnd x84_3
 BV bnd x85_0
 BV bnd x85_1
 BV bnd x85_2
 BV bnd x85_3
 BV bnd x86_0
 BV bnd x86_1
 BV bnd x86_2
 BV bnd x86_3
 BV bnd x87_0
 BV bnd x87_1
 BV bnd x87_2
 BV bnd x87_3
 BV bnd x88_0
 BV bnd x88_1
 BV bnd x88_2
 BV bnd x88_3
 BV bnd x89_0
 BV bnd x89_1
 BV bnd x89_2
 BV bnd x89_3
 BV bnd x90_0
 BV bnd x90_1
 BV bnd x90_2
 BV bnd x90_3
 BV bnd x91_0
 BV bnd x91_1
 BV bnd x91_2
 BV bnd x91_3
 BV bnd x92_0
 BV bnd x92_1
 BV bnd x92_2
 BV bnd x92_3
 BV bnd x93_0
 BV bnd x93_1
 BV bnd x93_2
 BV bnd x93_3
 BV bnd x94_0
 BV bnd x94_1
 BV bnd x94_2
 BV bnd x94_3
 BV bnd x95_0
 BV bnd x95_1
 BV bnd x95_2
 BV bnd x95_3
 BV bnd x96_0
 BV bnd x96_1
 BV bnd x96_2
 BV bnd x96_3
 BV bnd x97_0
 BV bnd x97_1
 BV bnd x97_2
 BV bnd x97_3
 BV bnd x98_0
 BV bnd x98_1
 BV bnd x98_2
 BV bnd x98_3
 BV bnd x99_0
 BV bnd x99_1
 BV bnd x99_2
 BV bnd x99_3
 BV bnd x100_0
 BV bnd x100_1
 BV bnd x100_2
 BV bnd x100_3
 BV bnd x101_0
 BV bnd x101_1
 BV bnd x101_2
 BV bnd x101_3
 BV bnd x102_0
 BV bnd x102_1
 BV bnd x102_2
 BV bnd x102_3
 BV bnd x103_0
 BV bnd x103_1
 BV bnd x103_2
 BV bnd x103_3
 BV bnd x104_0
 BV bnd x104_1
 BV bnd x104_2
 BV bnd x104_3
 BV bnd x105_0
 BV bnd x105_1
 BV bnd x105_2
 BV bnd x105_3
 BV bnd x106_0
 BV bnd x106_1
 BV bnd x106_2
 BV bnd x106_3
 BV bnd x107_0
 BV bnd x107_1
 BV bnd x107_2
 BV bnd x107_3
 BV bnd x108_0
 BV bnd x108_1
 BV bnd x108_2
 BV bnd x108_3
 BV bnd x109_0
 BV bnd x109_1
 BV bnd x109_2
 BV bnd x109_3
 BV bnd x110_0
 BV bnd x110_1
 BV bnd x110_2
 BV bnd x110_3
 BV bnd x111_0
 BV bnd x111_1
 BV bnd x111_2
 BV bnd x111_3
 BV bnd x112_0
 BV bnd x112_1
 BV bnd x112_2
 BV bnd x112_3
 BV bnd x113_0
 BV bnd x113_1
 BV bnd x113_2
 BV bnd x113_3
 BV bnd x114_0
 BV bnd x114_1
 BV bnd x114_2
 BV bnd x114_3
 BV bnd x115_0
 BV bnd x115_1
 BV bnd x115_2
 BV bnd x115_3
 BV bnd x116_0
 BV bnd x116_1
 BV bnd x116_2
 BV bnd x116_3
 BV bnd x117_0
 BV bnd x117_1
 BV bnd x117_2
 BV bnd x117_3
 BV bnd x118_0
 BV bnd x118_1
 BV bnd x118_2
 BV bnd x118_3
 BV bnd x119_0
 BV bnd x119_1
 BV bnd x119_2
 BV bnd x119_3
 BV bnd x120_0
 BV bnd x120_1
 BV bnd x120_2
 BV bnd x120_3
 BV bnd x121_0
 BV bnd x121_1
 BV bnd x121_2
 BV bnd x121_3
 BV bnd x122_0
 BV bnd x122_1
 BV bnd x122_2
 BV bnd x122_3
 BV bnd x123_0
 BV bnd x123_1
 BV bnd x123_2
 BV bnd x123_3
 BV bnd x124_0
 BV bnd x124_1
 BV bnd x124_2
 BV bnd x124_3
 BV bnd x125_0
 BV bnd x125_1
 BV bnd x125_2
 BV bnd x125_3
 BV bnd x126_0
 BV bnd x126_1
 BV bnd x126_2
 BV bnd x126_3
 BV bnd x127_0
 BV bnd x127_1
 BV bnd x127_2
 BV bnd x127_3
 BV bnd x128_0
 BV bnd x128_1
 BV bnd x128_2
 BV bnd x128_3
 BV bnd x129_0
 BV bnd x129_1
 BV bnd x129_2
 BV bnd x129_3
 BV bnd x130_0
 BV bnd x130_1
 BV bnd x130_2
 BV bnd x130_3
 BV bnd x131_0
 BV bnd x131_1
 BV bnd x131_2
 BV bnd x131_3
 BV bnd x132_0
 BV bnd x132_1
 BV bnd x132_2
 BV bnd x132_3
 BV bnd x133_0
 BV bnd x133_1
 BV bnd x133_2
 BV bnd x133_3
 BV bnd x134_0
 BV bnd x134_1
 BV bnd x134_2
 BV bnd x134_3
 BV bnd x135_0
 BV bnd x135_1
 BV bnd x135_2
 BV bnd x135_3
 BV bnd x136_0
 BV bnd x136_1
 BV bnd x136_2
 BV bnd x136_3
 BV bnd x137_0
 BV bnd x137_1
 BV bnd x137_2
 BV bnd x137_3
 BV bnd x138_0
 BV bnd x138_1
 BV bnd x138_2
 BV bnd x138_3
 BV bnd x139_0
 BV bnd x139_1
 BV bnd x139_2
 BV bnd x139_3
 BV bnd x140_0
 BV bnd x140_1
 BV bnd x140_2
 BV bnd x140_3
 BV bnd x141_0
 BV bnd x141_1
 BV bnd x141_2
 BV bnd x141_3
 BV bnd x142_0
 BV bnd x142_1
 BV bnd x142_2
 BV bnd x142_3
 BV bnd x143_0
 BV bnd x143_1
 BV bnd x143_2
 BV bnd x143_3
 BV bnd x144_0
 BV bnd x144_1
 BV bnd x144_2
 BV bnd x144_3
 BV bnd x145_0
 BV bnd x145_1
 BV bnd x145_2
 BV bnd x145_3
 BV bnd x146_0
 BV bnd x146_1
 BV bnd x146_2
 BV bnd x146_3
 BV bnd y0
 BV bnd y1
 BV bnd y2
 BV bnd y3
ENDATA
