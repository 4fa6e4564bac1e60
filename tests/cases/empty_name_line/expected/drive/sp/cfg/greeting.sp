@A
Jansen

Piet
