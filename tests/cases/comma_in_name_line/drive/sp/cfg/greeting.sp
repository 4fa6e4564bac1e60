@A
@B
