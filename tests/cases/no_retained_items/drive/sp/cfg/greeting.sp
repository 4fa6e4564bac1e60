Welkom
beller
