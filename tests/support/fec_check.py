#!/usr/bin/env python3
"""Structure check of an accounting-entries file: python3 fec_check.py FILE.

Exits 0 and prints the number of entries when every structural rule holds,
else prints the first broken rule and exits 1."""
import csv
import re
import sys
from datetime import datetime
from decimal import Decimal

COLONNES = ["JournalCode", "JournalLib", "EcritureNum", "EcritureDate", "CompteNum", "CompteLib", "CompAuxNum",
            "CompAuxLib", "PieceRef", "PieceDate", "EcritureLib", "Debit", "Credit", "EcritureLet", "DateLet",
            "ValidDate", "Montantdevise", "Idevise"]
MONTANT = re.compile(r"^\d+,\d{2}$")


def verifier(brut: bytes) -> int:
    if brut.startswith(b"\xef\xbb\xbf"):
        raise ValueError("marque d'ordre d'octets")
    if brut.endswith(b"\r\n") or brut.endswith(b"\n"):
        raise ValueError("fin de ligne après la dernière ligne")
    texte = brut.decode("utf-8")
    morceaux = texte.split("\r\n")
    if any("\n" in m or "\r" in m for m in morceaux):
        raise ValueError("saut de ligne hors CR LF")
    lignes = list(csv.reader(morceaux, delimiter="\t", quoting=csv.QUOTE_NONE))
    if lignes[0] != COLONNES:
        raise ValueError("en-tête %r" % lignes[0])
    soldes: dict[str, Decimal] = {}
    ordre: list[str] = []
    journaux: list[str] = []
    for i, l in enumerate(lignes[1:], 2):
        if len(l) != 18:
            raise ValueError("ligne %d : %d champs" % (i, len(l)))
        for col in (3, 9, 15):
            datetime.strptime(l[col], "%Y%m%d")
            if not re.fullmatch(r"\d{8}", l[col]):
                raise ValueError("ligne %d : date %r" % (i, l[col]))
        if l[15] != l[3]:
            raise ValueError("ligne %d : ValidDate" % i)
        for col in (11, 12, 16):
            if not MONTANT.match(l[col]):
                raise ValueError("ligne %d : montant %r" % (i, l[col]))
        num = l[2]
        if num not in soldes:
            ordre.append(num)
            journaux.append(l[0])
            soldes[num] = Decimal(0)
        elif ordre[-1] != num:
            raise ValueError("ligne %d : écriture %s interrompue" % (i, num))
        soldes[num] += Decimal(l[11].replace(",", ".")) - Decimal(l[12].replace(",", "."))
    if ordre != ["%05d" % n for n in range(1, len(ordre) + 1)]:
        raise ValueError("numéros non consécutifs")
    if journaux != sorted(journaux, key=lambda j: 0 if j == "VT" else 1):
        raise ValueError("AC avant VT")
    for num, s in soldes.items():
        if s != 0:
            raise ValueError("écriture %s déséquilibrée de %s" % (num, s))
    return len(ordre)


if __name__ == "__main__":
    try:
        with open(sys.argv[1], "rb") as f:
            print(verifier(f.read()))
    except (ValueError, UnicodeDecodeError) as e:
        print(e)
        sys.exit(1)
