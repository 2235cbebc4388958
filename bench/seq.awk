# The sequential benchmark job done the way one would do it with awk: split
# each line on the quote-comma-quote separator and printf a fixed-width line.
# On the generated data its output equals that of seq-utf8.ctx byte for byte.
#   mawk -f seq.awk data.u7 > data.txt
BEGIN {
    RS = "\r\n"
    FS = "\",\""
    ORS = "\r\n"
    print "\224\204\217\343\226\276\215\327\210\352\227\227"  # 売上明細一覧 in Shift-JIS
}

# "zzz": a group of three digits with leading zeros blanked, all blanks for 000.
function zzz(g) { return g + 0 == 0 ? "   " : sprintf("%3d", g + 0) }

{
    a = substr($1, 2)                   # the opening quote of the line
    c = $3
    q = $9 + 0
    printf "%-8.8s %s/%s/%s %s,%s,%3d %-8s %-14.14s %-12.12s %-24.24s [%s] %s *\r\n",
        a, substr($2, 1, 4), substr($2, 5, 2), substr($2, 7, 2),
        zzz(substr(c, 1, 3)), zzz(substr(c, 4, 3)), substr(c, 7, 3) + 0,
        $4, $5, $6, $7, $8, q == 0 ? "      " : sprintf("%6d", q)
}

END {
    print "\210\310\217\343"  # 以上
}
