# Prints the range table of core/text/text_cut.cpp (code points that extend the character before
# them) from the Unicode data of the Python that runs it.
import unicodedata, sys
def ext(cp):
    c = chr(cp)
    cat = unicodedata.category(c)
    if cat in ('Mn','Me','Mc'): return True
    if cp in (0x200C,0x200D, 0xFF9E, 0xFF9F): return True
    if 0x1F3FB <= cp <= 0x1F3FF: return True
    if 0xE0020 <= cp <= 0xE007F: return True
    if 0x1160 <= cp <= 0x11FF or 0xD7B0 <= cp <= 0xD7FB: return True
    return False
ranges=[]
start=None
for cp in range(0x110000):
    e = ext(cp)
    if e and start is None: start=cp
    if not e and start is not None:
        ranges.append((start,cp-1)); start=None
print(len(ranges), file=sys.stderr)
line=''
out=[]
for a,b in ranges:
    item='{0x%X, 0x%X},' % (a,b)
    if len(line)+len(item)+1>96:
        out.append('    '+line.rstrip()); line=''
    line+=item+' '
out.append('    '+line.rstrip())
print('\n'.join(out))
