[playlist]
NumberOfEntries=2
File2=http://b/
File1=http://a/x.ogg
Title1=A
