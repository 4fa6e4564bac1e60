@R1
old name
@R2
@R3
