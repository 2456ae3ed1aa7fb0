#pragma once
// The split of the host's filter string into its words and its AND condition.
#include <QString>

/// Splits S in place: gSlParams gets a new list of the words (a text between double quotes is
/// one word); S keeps the first word that begins with "AND" in any letter case, or becomes
/// empty. Every AND word is taken out of the list. Never fails and always ends.
void ProcesarHpv(QString& S);

/// Version and date of the client, from "version;date": the text before the first ";" and the
/// text after it (empty when there is no ";").
void SepararVersionFecha(const QString& pStVersion, QString& pStVersionCliente,
                         QString& pStFechaCliente);
