@A
Jansen
Piet
@B
Jansen
Piet
