tracelog.exe -b 64 -cir 10 -start wmbclv -ft 0 -guid #{c5aa495b-8432-4de5-9d7c-8afc7d3b522a} -flag 0x7FFFFFFF -level 5 -f "c:\logs\20240102-030405\OSLog\20240102-030405"\wmbclv.etl
logman stop -n usbtrace
logman delete -n usbtrace
logman create trace -n usbtrace -o "c:\logs\20240102-030405\OSLog\20240102-030405"\usbtrace.etl -nb 128 640 -bs 128
logman update trace -n usbtrace -p Microsoft-Windows-USB-USBXHCI (Default,PartialDataBusTrace,StateMachine,Rundown,Power)
logman update trace -n usbtrace -p Microsoft-Windows-USB-UCX (Default,PartialDataBusTrace,StateMachine,Rundown,Power)
logman update trace -n usbtrace -p Microsoft-Windows-USB-USBHUB3 (Default,PartialDataBusTrace,StateMachine,Rundown,Power)
logman update trace -n usbtrace -p Microsoft-Windows-USB-USBPORT
logman update trace -n usbtrace -p Microsoft-Windows-USB-USBHUB
logman update trace -n usbtrace -p Microsoft-Windows-Kernel-IoTrace 0 2
logman update trace -n usbtrace -p {c514638f-7723-485b-bcfc-96565d735d4a} 0xFFFFFFFF
logman update trace -n usbtrace -p {9f7711dd-29ad-c1ee-1b1b-b52a0118a54c} 0x1c08 0xff
logman update trace -n usbtrace -p {bd3743ca-db0b-4caf-99f1-8ff30ceb8a82} 0xFF 4
logman update trace -n usbtrace -p Microsoft-Windows-NDIS
logman update trace -n usbtrace -p Microsoft-Windows-NdislmPlatformEventProvider
logman update trace -n usbtrace -p Microsoft-Windows-NdislmPlatformSysEvtProvider
logman update trace -n usbtrace -p Microsoft-Windows-NDIS-PacketCapture
logman update trace -n usbtrace -p Microsoft-Windows-WWAN-NDISUIO-EVENTS
logman update trace -n usbtrace -p Microsoft-Windows-Ras-NdisWanPacketCapture
logman update trace -n usbtrace -p Microsoft-Windows-TerminalServices-PnPDevices
logman update trace -n usbtrace -p Microsoft-Windows-PnPMgrTriggerProvider
logman update trace -n usbtrace -p Microsoft-Windows-UserPnp
logman update trace -n usbtrace -p Microsoft-Windows-Kernel-PnP
logman update trace -n usbtrace -p Microsoft_Windows_wmbclass
logman update trace -n usbtrace -p Microsoft_Windows_TaskScheduler
logman update trace -n usbtrace -p Microsoft-Windows-WWAN-SVC-EVENTS
logman update trace -n usbtrace -p Microsoft-Windows-PDC
logman start -n usbtrace
logman stop acpitrace
logman delete acpitrace
logman create trace -n acpitrace -o "c:\logs\20240102-030405\OSLog\20240102-030405"\acpi.etl
logman update acpitrace -p {c514638f-7723-485b-bcfc-96565d735d4a} 0xFFFFFFFF
logman update acpitrace -p {DAB01D4D-2D48-477D-B1C3-DAAD0CE6F06B} 0xFFFFFFFF
logman start acpitrace
cd "c:\logs\20240102-030405\OSLog\20240102-030405"
logman stop autosession\UsbBootTrace -ets
logman delete autosession\UsbBootTrace -ets
logman create trace autosession\UsbBootTrace -o UsbBootTrace.etl -max 30 -nb 128 640 -bs 128 -ets
logman update autosession\UsbBootTrace -ets -p Microsoft-Windows-USB-USBPORT
logman update autosession\UsbBootTrace -ets -p Microsoft-Windows-USB-USBHUB
logman update autosession\UsbBootTrace -ets -p Microsoft-Windows-USB-USBXHCI Default
logman update autosession\UsbBootTrace -ets -p Microsoft-Windows-USB-UCX Default,PartialDataBusTrace,StateMachine
logman update autosession\UsbBootTrace -ets -p Microsoft-Windows-USB-USBHUB3 Default,PartialDataBusTrace,StateMachine
cd c:\tool
taskkill /IM USBPcapCMD.exe /F
"c:\Program Files\USBPcap\USBPcapCMD.exe" -d \\.\USBPcap1 -o "c:\logs\20240102-030405\OSLog\20240102-030405"\USBPCAPlogs.pcap
