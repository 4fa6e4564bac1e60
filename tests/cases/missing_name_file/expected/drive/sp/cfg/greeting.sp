@A
