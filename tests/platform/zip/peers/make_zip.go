// Zips a folder with Go's archive/zip as Go programs usually do: every item below the folder under
// its relative "/" path, with the header FileInfoHeader makes (mode, modification time), files
// deflated, folders as entries of their own and links as link entries holding their targets.
package main

import (
	"archive/zip"
	"fmt"
	"io"
	"io/fs"
	"os"
	"path/filepath"
	"strings"
)

func add(writer *zip.Writer, root, path string, info fs.FileInfo) error {
	header, err := zip.FileInfoHeader(info)
	if err != nil {
		return err
	}
	relative, err := filepath.Rel(root, path)
	if err != nil {
		return err
	}
	header.Name = filepath.ToSlash(relative)
	if info.IsDir() {
		header.Name += "/"
	} else if info.Mode().IsRegular() {
		header.Method = zip.Deflate
	}
	entry, err := writer.CreateHeader(header)
	if err != nil || info.IsDir() {
		return err
	}
	if info.Mode()&os.ModeSymlink != 0 {
		target, err := os.Readlink(path)
		if err == nil {
			_, err = io.Copy(entry, strings.NewReader(target))
		}
		return err
	}
	file, err := os.Open(path)
	if err != nil {
		return err
	}
	defer file.Close()
	_, err = io.Copy(entry, file)
	return err
}

func main() {
	out, err := os.Create(os.Args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	writer := zip.NewWriter(out)
	root := os.Args[2]
	err = filepath.Walk(root, func(path string, info fs.FileInfo, err error) error {
		if err != nil || path == root {
			return err
		}
		return add(writer, root, path, info)
	})
	if err == nil {
		err = writer.Close()
	}
	if err == nil {
		err = out.Close()
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}
