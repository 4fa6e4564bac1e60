@A
Jansen, Piet
