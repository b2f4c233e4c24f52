// Lists a zip archive as Go's archive/zip reads it, one entry a line, fields apart by tabs:
// name, kind (file, folder or link), permission bits in octal, modification time in UTC seconds,
// size, and the CRC-32 of the content read back (which the reader checks against the archive's).
// A link's content is its target, printed in place of the checksum.
package main

import (
	"archive/zip"
	"fmt"
	"hash/crc32"
	"io"
	"os"
	"strings"
)

func main() {
	archive, err := zip.OpenReader(os.Args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	defer archive.Close()
	for _, entry := range archive.File {
		mode := entry.Mode()
		kind := "file"
		if mode.IsDir() {
			kind = "folder"
		} else if mode&os.ModeSymlink != 0 {
			kind = "link"
		}
		content, err := entry.Open()
		if err != nil {
			fmt.Fprintln(os.Stderr, entry.Name, err)
			os.Exit(1)
		}
		// Streamed: an entry may be larger than memory.
		checksum := crc32.NewIEEE()
		var target strings.Builder
		var sink io.Writer = checksum
		if kind == "link" {
			sink = &target
		}
		size, err := io.Copy(sink, content)
		content.Close()
		if err != nil {
			fmt.Fprintln(os.Stderr, entry.Name, err)
			os.Exit(1)
		}
		shown := fmt.Sprintf("%d", checksum.Sum32())
		if kind == "link" {
			shown = target.String()
		}
		fmt.Printf("%s\t%s\t%o\t%d\t%d\t%s\n", entry.Name, kind, mode.Perm(), entry.Modified.Unix(), size, shown)
	}
}
