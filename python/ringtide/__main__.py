"""python3 -m ringtide survey [--json] [--markdown]: the resize functions of the installed libraries, measured."""

import sys

from . import survey


def main() -> int:
    args = sys.argv[1:]
    if not args or args[0] in ("-h", "--help"):
        print("Usage: python3 -m ringtide survey [--json] [--markdown] [--size N] [--to N]\n"
              "Measures every resize function of the installed imaging libraries on the ring pattern.")
        return 0 if args else 2
    if args[0] != "survey":
        print(f"python3 -m ringtide: unknown command '{args[0]}' (try 'python3 -m ringtide --help')", file=sys.stderr)
        return 2
    return survey.main(args[1:])


if __name__ == "__main__":
    sys.exit(main())
