wevtutil.exe epl Microsoft-Windows-WWAN-SVC-Events/Operational "c:\logs\20240102-030405\OSLog\20240102-030405"\WWAN_SVC-Events.evtx
wevtutil.exe epl system  "c:\logs\20240102-030405\OSLog\20240102-030405"\Windows-System-Events.evtx
ipconfig /all > "c:\logs\20240102-030405\OSLog\20240102-030405"\netsh-ipconfig-all.txt
netsh m s i >> "c:\logs\20240102-030405\OSLog\20240102-030405"\netsh-ipconfig-all.txt
logman stop acpitrace
logman delete acpitrace
logman stop -n usbtrace
logman delete -n usbtrace
logman stop autosession\UsbBootTrace -ets
logman delete autosession\UsbBootTrace -ets
taskkill /IM USBPcapCMD.exe /F
tracelog.exe -stop wmbclv
7z.exe a "c:\logs\20240102-030405"\20240102-030405.zip "c:\logs\20240102-030405"
start "" "c:\logs\20240102-030405"
