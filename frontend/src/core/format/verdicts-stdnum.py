#!/usr/bin/python3
# Verdicts of Debian's python3-stdnum on identifiers read as JSON from stdin:
# [["siren" | "siret" | "iban" | "tva", text], ...] -> [true | false, ...].
import json
import sys

from stdnum import iban
from stdnum.eu import vat
from stdnum.fr import siren, siret, tva

VERIFICATEURS = {
    'siren': siren.is_valid,
    'siret': siret.is_valid,
    'iban': iban.is_valid,
    'tva': lambda n: tva.is_valid(n) if n.upper().startswith('FR') else vat.is_valid(n),
}

cas = json.load(sys.stdin)
json.dump([bool(VERIFICATEURS[genre](texte)) for genre, texte in cas], sys.stdout)
