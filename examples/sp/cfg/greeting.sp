@Welkom bij Tarvolt
de Vries
Mulder
@Vandaag open tot 22.00 uur
de Vries
Mulder
@Veel plezier!
de Vries
Mulder
